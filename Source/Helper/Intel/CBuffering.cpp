/*
 * Circulates surfaces and output records between lists of raw pointers, while surfaces_ and items_
 * own the objects. A surface goes from free to the caller, then to used through AddUsedSurface,
 * and becomes free again only inside a later TakeFreeSurface. A record is taken, queued, dequeued
 * and returned. FreeBuffers ends the life of them all, so no pointer may be kept across it.
 */
#include "Helper/Intel/CBuffering.h"

#include <new>

CBuffering::~CBuffering() { FreeBuffers(); }

bool CBuffering::AllocBuffers(mfxU32 count, const mfxFrameInfo& info, const mfxMemId* mids) {
    // Called before the lock is taken, because it locks the same non-recursive mutex. The old pool
    // is gone even when the arguments are then rejected.
    FreeBuffers();
    if (count == 0 || !mids) return false;
    std::lock_guard<std::mutex> hold(lock_);
    try {
        for (mfxU32 i = 0; i < count; ++i) {
            auto s = std::make_unique<Surface>();
            s->frame.Info = info;
            s->frame.Data.MemId = mids[i];
            free_.push_back(s.get());
            surfaces_.push_back(std::move(s));
            items_.push_back(std::make_unique<OutputItem>());
            freeItems_.push_back(items_.back().get());
        }
    } catch (const std::bad_alloc&) {
        // A failure halfway empties the pool again, so it is never left partly filled.
        free_.clear();
        freeItems_.clear();
        surfaces_.clear();
        items_.clear();
        return false;
    }
    return true;
}

void CBuffering::FreeBuffers() {
    std::lock_guard<std::mutex> hold(lock_);
    free_.clear();
    used_.clear();
    outputQueue_.clear();
    freeItems_.clear();
    items_.clear();
    surfaces_.clear();
}

CBuffering::Surface* CBuffering::TakeFreeSurface() {
    std::lock_guard<std::mutex> hold(lock_);
    // At most one idle surface is reclaimed per call, and it joins the back: with A free and C
    // idle, A is returned and C waits. The result is in neither list until AddUsedSurface.
    for (auto it = used_.begin(); it != used_.end(); ++it) {
        Surface* s = *it;
        if (s->frame.Data.Locked == 0 && s->renderCount.load() == 0) {
            used_.erase(it);
            free_.push_back(s);
            break;
        }
    }
    if (free_.empty()) return nullptr;
    Surface* s = free_.front();
    free_.pop_front();
    return s;
}

void CBuffering::AddUsedSurface(Surface* surface) {
    std::lock_guard<std::mutex> hold(lock_);
    used_.push_back(surface);
}

CBuffering::Surface* CBuffering::FindSurface(const mfxFrameSurface1* frame) {
    std::lock_guard<std::mutex> hold(lock_);
    // Matches by address, so a copy of the frame structure is not found.
    for (const auto& s : surfaces_)
        if (&s->frame == frame) return s.get();
    return nullptr;
}

CBuffering::OutputItem* CBuffering::TakeFreeOutputItem() {
    std::lock_guard<std::mutex> hold(lock_);
    if (freeItems_.empty()) {
        auto* item = new (std::nothrow) OutputItem();
        if (!item) return nullptr;
        try {
            items_.emplace_back(item);
        } catch (const std::bad_alloc&) {
            // items_ did not take ownership when growing it threw, so the record is deleted here.
            delete item;
            return nullptr;
        }
        return item;
    }
    OutputItem* item = freeItems_.back();
    freeItems_.pop_back();
    return item;
}

// The item must already be off the queue and be returned once; a second return would let two
// callers get the same record.
void CBuffering::ReturnOutputItem(OutputItem* item) {
    std::lock_guard<std::mutex> hold(lock_);
    *item = OutputItem{};
    freeItems_.push_back(item);
}

void CBuffering::QueueOutput(OutputItem* item) {
    std::lock_guard<std::mutex> hold(lock_);
    outputQueue_.push_back(item);
}

CBuffering::OutputItem* CBuffering::TakeQueuedOutput() {
    std::lock_guard<std::mutex> hold(lock_);
    if (outputQueue_.empty()) return nullptr;
    OutputItem* item = outputQueue_.front();
    outputQueue_.pop_front();
    return item;
}

std::size_t CBuffering::QueuedOutputs() {
    std::lock_guard<std::mutex> hold(lock_);
    return outputQueue_.size();
}
