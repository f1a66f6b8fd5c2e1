/*
 * Runs tasks on worker threads and their finishes on the caller's thread. Add puts a slot in
 * FSlots and a pointer to it in FQueued; a worker takes the pointer, runs the task without the
 * lock and marks the slot done under FLock. The caller then pops done slots from the front, so a
 * slow oldest task holds back the finishes behind it.
 */
#include "archive/OrderedWorkers.h"

#include <algorithm>
#include <chrono>

namespace {
constexpr std::chrono::milliseconds kIdleInterval(100);
// Queued tasks that wake the workers: waking them for every small task would cost more than
// the task; the caller wakes them anyway before it waits.
constexpr size_t kWakeBatch = 8;
}  // namespace

TOrderedWorkers::TOrderedWorkers(int threads, int limit, std::function<void()> idle)
    : FIdle(std::move(idle)), FLimit(static_cast<size_t>(std::max(limit, 1))) {
    for (int worker = 0; worker < std::max(threads, 1); ++worker) {
        FThreads.emplace_back([this, worker] { Work(worker); });
    }
}

TOrderedWorkers::~TOrderedWorkers() {
    {
        std::lock_guard<std::mutex> hold(FLock);
        FStopping = true;
    }
    FWorkQueued.notify_all();
    for (std::thread& thread : FThreads) thread.join();
}

void TOrderedWorkers::Work(int worker) {
    std::unique_lock<std::mutex> hold(FLock);
    for (;;) {
        FWorkQueued.wait(hold, [this] { return FStopping || !FQueued.empty(); });
        // An empty queue here means stopping; with tasks left, the loop goes on even then.
        if (FQueued.empty()) return;
        TSlot* slot = TakeCostliest();
        hold.unlock();
        try {
            slot->Task(worker);
        } catch (...) {
            slot->Error = std::current_exception();
        }
        hold.lock();
        // Set under FLock after Error, so a caller that sees Done also sees Error. The worker must
        // not touch the slot afterwards, since the caller may remove it.
        slot->Done = true;
        FTaskDone.notify_all();
    }
}

TOrderedWorkers::TSlot* TOrderedWorkers::TakeCostliest() {
    // max_element returns the first of equal maxima: costs 0, 5, 5 give the second entry.
    auto costliest = std::max_element(FQueued.begin(), FQueued.end(),
                                      [](TSlot* a, TSlot* b) { return a->Cost < b->Cost; });
    TSlot* slot = *costliest;
    FQueued.erase(costliest);
    return slot;
}

void TOrderedWorkers::Add(TTask task, TFinish finish, int64_t cost) {
    FinishDone();
    while (!FBroken && FSlots.size() >= FLimit) FinishOldest();
    const bool nothingToRun = !task;
    FSlots.push_back({std::move(task), std::move(finish), nullptr, nothingToRun, cost});
    if (FSlots.back().Done) return FinishDone();
    std::lock_guard<std::mutex> hold(FLock);
    // The pointer stays valid because a deque pushed at the back and popped at the front moves no
    // other element.
    FQueued.push_back(&FSlots.back());
    if (FQueued.size() >= kWakeBatch) FWorkQueued.notify_all();
}

void TOrderedWorkers::FinishDone() {
    for (;;) {
        {
            std::lock_guard<std::mutex> hold(FLock);
            if (FBroken || FSlots.empty() || !FSlots.front().Done) return;
        }
        FinishFront();
    }
}

void TOrderedWorkers::WaitUntil(const std::function<bool()>& ready) {
    std::unique_lock<std::mutex> hold(FLock);
    // Up to seven tasks may be queued with no wake-up yet; without this one the wait might never
    // end.
    if (!FQueued.empty()) FWorkQueued.notify_all();
    while (!FTaskDone.wait_for(hold, kIdleInterval, ready)) {
        hold.unlock();
        if (FIdle) FIdle();
        hold.lock();
    }
}

void TOrderedWorkers::FinishOldest() {
    if (FBroken || FSlots.empty()) return;
    WaitUntil([this] { return FSlots.front().Done; });
    FinishFront();
}

void TOrderedWorkers::WaitAll() {
    WaitUntil([this] {
        return std::all_of(FSlots.begin(), FSlots.end(),
                           [](const TSlot& slot) { return slot.Done; });
    });
}

void TOrderedWorkers::FinishFront() {
    TSlot slot = std::move(FSlots.front());
    FSlots.pop_front();
    try {
        if (slot.Error) std::rethrow_exception(slot.Error);
        if (slot.Finish) slot.Finish();
    } catch (...) {
        FBroken = true;
        throw;
    }
}

void TOrderedWorkers::FinishAll() {
    while (!FBroken && !FSlots.empty()) FinishOldest();
}
