#pragma once
// Work spread over threads whose results are taken in the order it was given: each task runs on
// some worker thread, and its finish runs on the caller's thread once every earlier task has
// been finished. Only so many tasks are held at once, which bounds the memory and the files
// open for them. A free worker takes the costliest task queued (the oldest of equal cost): a
// long task taken last would leave one thread working alone at the end.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class TOrderedWorkers {
  public:
    // Runs on a worker; worker is its number, 0 .. threads - 1, for state kept per thread.
    using TTask = std::function<void(int worker)>;
    // Runs on the caller's thread, in the order the tasks were added.
    using TFinish = std::function<void()>;

    // Starts threads workers and holds at most limit tasks; idle runs on the caller's thread
    // about every tenth of a second while it waits for a task.
    TOrderedWorkers(int threads, int limit, std::function<void()> idle);
    // Lets the workers run every task still queued, then ends them; finishes not run by then
    // are dropped.
    ~TOrderedWorkers();
    TOrderedWorkers(const TOrderedWorkers&) = delete;
    TOrderedWorkers& operator=(const TOrderedWorkers&) = delete;

    // Adds task with its finish (a task that is none has nothing left to run) after running the
    // finishes that are due, waiting while limit tasks are held. cost: how long the task is
    // expected to take, in any unit. A task that raises has its exception raised where its
    // finish would have run. Once a finish has raised, nothing more is finished.
    void Add(TTask task, TFinish finish, int64_t cost = 0);
    // Waits for every task and runs their finishes, in order.
    void FinishAll();
    // Waits until every task held has run, without running any finish.
    void WaitAll();
    // Whether tasks are held that have not been finished.
    bool Busy() const { return !FSlots.empty(); }

  private:
    // One task from its adding to its finish.
    struct TSlot {
        TTask Task;
        TFinish Finish;
        std::exception_ptr Error;
        bool Done = false;
        int64_t Cost = 0;
    };

    // A worker's loop: takes queued tasks until the workers are told to stop.
    void Work(int worker);
    // Takes the costliest queued task off the queue (called under FLock, the queue not empty).
    TSlot* TakeCostliest();
    // Waits until ready (called under FLock) holds, running the idle handler meanwhile.
    void WaitUntil(const std::function<bool()>& ready);
    // Waits for the oldest task and runs its finish; nothing when none is held.
    void FinishOldest();
    // Runs the finishes of the oldest tasks as long as they are done.
    void FinishDone();
    // Takes the oldest slot off and runs its finish (or raises its task's exception).
    void FinishFront();

    std::function<void()> FIdle;
    size_t FLimit;
    std::mutex FLock;
    std::condition_variable FWorkQueued;  // a task was queued, or the workers are to stop
    std::condition_variable FTaskDone;
    std::deque<TSlot> FSlots;    // every task not finished, oldest first; the caller's alone
    std::deque<TSlot*> FQueued;  // tasks no worker has taken yet
    bool FStopping = false;
    bool FBroken = false;  // a finish has raised: nothing more is finished
    std::vector<std::thread> FThreads;
};
