/*
 * Gives UTF-16 names for components and their properties, plus a few property values, so that
 * callers need not spell out the runtime's strings. A component name goes to
 * AMFFactory::CreateComponent and a property name to SetProperty with its value, both of which
 * take WCHAR strings. The H.264 and H.265 encoders have separate sets of names, and matching
 * settings can use different scales, so a value for one codec may not fit the other.
 */
#pragma once
// Component ids and property names of the AMD media runtime's video encoders
// and decoders that the engine uses.
#include "WinTypes.h"

// Components.
#define AMFVideoEncoderVCE_AVC u"AMFVideoEncoderVCE_AVC"
#define AMFVideoEncoder_HEVC u"AMFVideoEncoderHW_HEVC"
#define AMFVideoDecoderUVD_H264_AVC u"AMFVideoDecoderUVD_H264_AVC"
#define AMFVideoDecoderHW_H265_HEVC u"AMFVideoDecoderHW_H265_HEVC"

// H.264 encoder.
#define AMF_VIDEO_ENCODER_USAGE u"Usage"
#define AMF_VIDEO_ENCODER_FULL_RANGE_COLOR u"FullRangeColor"
#define AMF_VIDEO_ENCODER_RATE_CONTROL_METHOD u"RateControlMethod"
#define AMF_VIDEO_ENCODER_B_PIC_PATTERN u"BPicturesPattern"
#define AMF_VIDEO_ENCODER_QUALITY_PRESET u"QualityPreset"
#define AMF_VIDEO_ENCODER_PROFILE u"Profile"
#define AMF_VIDEO_ENCODER_PROFILE_LEVEL u"ProfileLevel"
#define AMF_VIDEO_ENCODER_TARGET_BITRATE u"TargetBitrate"
#define AMF_VIDEO_ENCODER_PEAK_BITRATE u"PeakBitrate"
// Takes an AMFSize variant, and the frame rate an AMFRate one, so the integer overload of
// SetProperty serves for neither.
#define AMF_VIDEO_ENCODER_FRAMESIZE u"FrameSize"
#define AMF_VIDEO_ENCODER_FRAMERATE u"FrameRate"
#define AMF_VIDEO_ENCODER_QP_I u"QPI"
#define AMF_VIDEO_ENCODER_QP_P u"QPP"
#define AMF_VIDEO_ENCODER_MIN_QP u"MinQP"
#define AMF_VIDEO_ENCODER_MAX_QP u"MaxQP"
#define AMF_VIDEO_ENCODER_IDR_PERIOD u"IDRPeriod"
#define AMF_VIDEO_ENCODER_MAX_NUM_REFRAMES u"MaxNumRefFrames"
#define AMF_VIDEO_ENCODER_CAP_MIN_REFERENCE_FRAMES u"MinReferenceFrames"
// Set on an input surface rather than on the encoder, so it affects that one picture.
#define AMF_VIDEO_ENCODER_FORCE_PICTURE_TYPE u"ForcePictureType"
#define AMF_VIDEO_ENCODER_STATISTICS_FEEDBACK u"StatisticsFeedback"
#define AMF_VIDEO_ENCODER_STATISTIC_FRAME_QP u"StatisticsFeedbackFrameQP"

// H.265 encoder.
#define AMF_VIDEO_ENCODER_HEVC_USAGE u"HevcUsage"
#define AMF_VIDEO_ENCODER_HEVC_RATE_CONTROL_METHOD u"HevcRateControlMethod"
#define AMF_VIDEO_ENCODER_HEVC_QUALITY_PRESET u"HevcQualityPreset"
#define AMF_VIDEO_ENCODER_HEVC_TARGET_BITRATE u"HevcTargetBitrate"
#define AMF_VIDEO_ENCODER_HEVC_PEAK_BITRATE u"HevcPeakBitrate"
#define AMF_VIDEO_ENCODER_HEVC_FRAMESIZE u"HevcFrameSize"
#define AMF_VIDEO_ENCODER_HEVC_FRAMERATE u"HevcFrameRate"
#define AMF_VIDEO_ENCODER_HEVC_QP_I u"HevcQP_I"
#define AMF_VIDEO_ENCODER_HEVC_QP_P u"HevcQP_P"
#define AMF_VIDEO_ENCODER_HEVC_MIN_QP_I u"HevcMinQP_I"
#define AMF_VIDEO_ENCODER_HEVC_MIN_QP_P u"HevcMinQP_P"
#define AMF_VIDEO_ENCODER_HEVC_MAX_QP_I u"HevcMaxQP_I"
#define AMF_VIDEO_ENCODER_HEVC_MAX_QP_P u"HevcMaxQP_P"
#define AMF_VIDEO_ENCODER_HEVC_GOP_SIZE u"HevcGOPSize"
// The IDR distance is this count times the GOP size: 60 pictures per GOP and 2 GOPs per IDR give
// an IDR every 120 pictures.
#define AMF_VIDEO_ENCODER_HEVC_NUM_GOPS_PER_IDR u"HevcGOPSPerIDR"
#define AMF_VIDEO_ENCODER_HEVC_HEADER_INSERTION_MODE u"HevcHeaderInsertionMode"
#define AMF_VIDEO_ENCODER_HEVC_PROFILE u"HevcProfile"
#define AMF_VIDEO_ENCODER_HEVC_TIER u"HevcTier"
// Levels are 30 times the level number here but 10 times for H.264: level 4.1 is 123 here and 41
// there.
#define AMF_VIDEO_ENCODER_HEVC_PROFILE_LEVEL u"HevcProfileLevel"
#define AMF_VIDEO_ENCODER_HEVC_MAX_NUM_REFRAMES u"HevcMaxNumRefFrames"
#define AMF_VIDEO_ENCODER_HEVC_CAP_MIN_REFERENCE_FRAMES u"HevcMinReferenceFrames"
#define AMF_VIDEO_ENCODER_HEVC_FORCE_PICTURE_TYPE u"HevcForcePictureType"
#define AMF_VIDEO_ENCODER_HEVC_STATISTICS_FEEDBACK u"HevcStatisticsFeedback"
#define AMF_VIDEO_ENCODER_HEVC_STATISTIC_FRAME_QP u"HevcStatisticsFeedbackFrameQP"

// Values.
constexpr long long AMF_VIDEO_ENCODER_USAGE_LOW_LATENCY = 2;
constexpr long long AMF_VIDEO_ENCODER_RATE_CONTROL_METHOD_PEAK_CONSTRAINED_VBR = 2;
constexpr long long AMF_VIDEO_ENCODER_QUALITY_PRESET_SPEED = 1;
// The speed preset is 1 for H.264, so the two constants cannot be swapped.
constexpr long long AMF_VIDEO_ENCODER_HEVC_QUALITY_PRESET_SPEED = 10;
constexpr long long AMF_VIDEO_ENCODER_PROFILE_HIGH = 100;
constexpr long long AMF_VIDEO_ENCODER_HEVC_PROFILE_MAIN = 1;
constexpr long long AMF_VIDEO_ENCODER_HEVC_TIER_MAIN = 0;
constexpr long long AMF_VIDEO_ENCODER_HEVC_TIER_HIGH = 1;
constexpr long long AMF_VIDEO_ENCODER_HEVC_HEADER_INSERTION_MODE_GOP_ALIGNED = 1;
constexpr long long AMF_VIDEO_ENCODER_PICTURE_TYPE_IDR = 2;

// Decoders.
#define AMF_VIDEO_DECODER_REORDER_MODE u"ReorderMode"
#define AMF_TIMESTAMP_MODE u"TimestampMode"
// Pictures come out without reorder delay, which suits only streams whose decode order is also
// their display order, such as those without B pictures.
constexpr long long AMF_VIDEO_DECODER_MODE_LOW_LATENCY = 2;
constexpr long long AMF_TS_DECODE = 2;
