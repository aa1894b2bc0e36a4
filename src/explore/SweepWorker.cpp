/*
 * Hands sweeps to one background thread through a single slot guarded by the mutex. Request fills
 * the slot, replacing an input not yet started, and raises the abandon flag; Serve empties the
 * slot, then sweeps and calls back with the mutex released, so the callback may itself call
 * Request.
 */
#include "explore/SweepWorker.h"

#include "model/FastPaths.h"

#include <new>

SweepWorker::SweepWorker(std::vector<double> swept, Done whenDone)
    : frictions(std::move(swept)), done(std::move(whenDone)), thread([this] { Serve(); })
{
}

SweepWorker::~SweepWorker()
{
    {
        std::lock_guard lock(mutex);
        stopping = true;
        abandon = true;
    }
    wake.notify_one();
    thread.join();
}

std::uint64_t SweepWorker::Request(HierarchyInput input)
{
    std::lock_guard lock(mutex);
    pending = std::move(input);
    abandon = true;
    wake.notify_one();
    return ++requests;
}

void SweepWorker::Serve()
{
    RunInBackground();  // the window's moves go first
    std::unique_lock lock(mutex);
    for (;;) {
        wake.wait(lock, [this] { return stopping || pending; });
        if (stopping)
            return;
        const HierarchyInput input = std::move(*pending);
        pending.reset();
        const std::uint64_t request = requests;
        // Cleared under the same lock that took the input: a request made after this raises it
        // again and stops this sweep.
        abandon = false;
        lock.unlock();
        Summaries summaries;
        bool complete = false;
        try {
            summaries = SweepFrictions(input, frictions, abandon);
            complete = !abandon;
        } catch (const std::bad_alloc&) {
            // Too little memory for the copy's hierarchy: no chart.
        }
        if (complete)
            done(request, std::move(summaries));
        lock.lock();
    }
}
