#pragma once
// The surface pool of a libmfx decoder: every allocated frame's surface, which
// of them are free and which are used (offered to the library and perhaps held
// by it or by the output queue), the queue of decoded pictures waiting to be
// synchronised, and the free records of that queue. One lock guards all lists;
// a surface's render count changes atomically.
#include <mfxvideo.h>

#include <atomic>
#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <vector>

class CBuffering {
public:
    struct Surface {
        mfxFrameSurface1 frame{};
        std::atomic<mfxU32> renderCount{0};  // queued outputs that show this surface
    };
    struct OutputItem {
        Surface* surface = nullptr;
        mfxSyncPoint syncPoint = nullptr;
    };

    CBuffering() = default;
    virtual ~CBuffering();
    CBuffering(const CBuffering&) = delete;
    CBuffering& operator=(const CBuffering&) = delete;

protected:
    // count surfaces, each with info and the memory id of its frame, all free,
    // and one free output item per surface. False (nothing kept) for no frame
    // or when memory runs out.
    bool AllocBuffers(mfxU32 count, const mfxFrameInfo& info, const mfxMemId* mids);
    // Every surface, list and item gone.
    void FreeBuffers();

    // Moves the first used surface that neither the library (its Locked count)
    // nor the output queue holds to the free list, then takes the head of the
    // free list; null when none is free.
    Surface* TakeFreeSurface();
    void AddUsedSurface(Surface* surface);
    // The pool surface behind a surface the library handed back; null if not ours.
    Surface* FindSurface(const mfxFrameSurface1* frame);

    // A free output item, a new one when none is left; null when memory runs out.
    OutputItem* TakeFreeOutputItem();
    // Cleared and back among the free items.
    void ReturnOutputItem(OutputItem* item);
    void QueueOutput(OutputItem* item);
    // The head of the output queue, taken off it; null when empty.
    OutputItem* TakeQueuedOutput();
    std::size_t QueuedOutputs();

    std::size_t SurfaceCount() const { return surfaces_.size(); }

private:
    std::mutex lock_;
    std::vector<std::unique_ptr<Surface>> surfaces_;
    std::list<Surface*> free_;
    std::list<Surface*> used_;
    std::deque<OutputItem*> outputQueue_;
    std::vector<OutputItem*> freeItems_;
    std::vector<std::unique_ptr<OutputItem>> items_;
};
