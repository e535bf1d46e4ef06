#include "Interface/ServiceEntries.h"

#include <cstring>
#include <vector>

#include "Helper/AccessUnitProbe.h"
#include "Helper/VideoAdapters.h"
#include "Helper/VideoOutputs.h"
#include "Helper/VideoProcessorSelfCheck.h"
#include "Interface/CVideoObject.h"
#include "Interface/EntryGuard.h"

namespace {

// The list protocol of the adapter and output entries: count is the capacity
// of buf on entry and the number of records in the list, or copied, on return.
template <class Record>
i32 HandOver(const std::vector<Record>& list, Record* buf, u32* count) {
    const u32 n = static_cast<u32>(list.size());
    if (!buf || n > *count) {
        *count = n;
        return VideoStatus::BufferTooSmall;
    }
    if (n > 0) std::memcpy(buf, list.data(), n * sizeof(Record));
    *count = n;
    return VideoStatus::Ok;
}

}  // namespace

void VcTestVideoProcessor(u32 key, u32 adapterIndex, u8 r, u8 g, u8 b, u32* results) {
    GuardEntry([&] {
        // A bare object only to carry the host's key to the log lines.
        const CVideoObject owner(key);
        TestVideoProcessor(&owner, adapterIndex, r, g, b, results);
    });
}

i32 VcProbeAccessUnit(u32 codec, const u8* data, u32 size, AccessUnitInfo* info) {
    return ProbeAccessUnit(codec, data, size, info);
}

i32 VcEnumAdapters(VideoAdapterInfo* buf, u32* count) {
    if (!count) return VideoStatus::InvalidArgument;
    return GuardEntry<i32>(VideoStatus::Failed, [&] {
        std::vector<VideoAdapterInfo> list;
        EnumVideoAdapters(&list, true);  // an empty or failed enumeration is a list of 0 records
        return HandOver(list, buf, count);
    });
}

i32 VcEnumOutputs(u32 adapterId, VideoOutputInfo* buf, u32* count) {
    if (!count) return VideoStatus::InvalidArgument;
    return GuardEntry<i32>(VideoStatus::Failed, [&] {
        std::vector<VideoOutputInfo> list;
        if (adapterId < SpecialAdapterId::FirstSpecial) {
            if (!EnumVideoOutputs(adapterId, &list)) return i32{VideoStatus::Failed};
        } else if (adapterId == SpecialAdapterId::Software) {
            if (!EnumDisplaysGdi(&list)) return i32{VideoStatus::Failed};
        }
        return HandOver(list, buf, count);
    });
}
