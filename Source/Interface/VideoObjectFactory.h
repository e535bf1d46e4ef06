#pragma once
// Builds the objects of the create entries once they have chosen the class by
// the adapter identifier (isSoftware: 0xFFFD). Tests replace it to drive the
// function table with objects of their own.
#include "Interface/VcTypes.h"

class CVideoSource;
class CVideoPlayer;

struct VideoObjectFactory {
    CVideoSource* (*newSource)(u32 key, bool isSoftware);
    CVideoPlayer* (*newPlayer)(u32 key, bool isSoftware);

    // CVideoSourceHw / CVideoSourceSw and CVideoPlayerHw / CVideoPlayerSw.
    static VideoObjectFactory Standard();
};

const VideoObjectFactory& CurrentVideoObjectFactory();
// Answers the factory it replaces. Change it only while no create entry runs.
VideoObjectFactory SetVideoObjectFactory(const VideoObjectFactory& factory);
