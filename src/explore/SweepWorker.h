#pragma once

#include "explore/FrictionSweep.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

/**
 * Sweeps the frictions on a thread of its own, the latest request winning:
 * a new request makes the sweep under way give up at its next friction, and
 * only a sweep that ran to its end is handed on. The sweep runs in the
 * background (RunInBackground): the rest of the program takes the cores
 * first.
 */
class SweepWorker {
public:
    using Summaries = std::vector<std::optional<HierarchySummary>>;
    /** Called on the worker's thread with the request's number and its summaries. */
    using Done = std::function<void(std::uint64_t request, Summaries summaries)>;

    SweepWorker(std::vector<double> frictions, Done done);
    /** Stops the sweep under way and waits for the thread. */
    ~SweepWorker();
    SweepWorker(const SweepWorker&) = delete;
    SweepWorker& operator=(const SweepWorker&) = delete;

    /** Sweeps this input in place of any earlier request; returns the request's number. */
    std::uint64_t Request(HierarchyInput input);

private:
    void Serve();

    const std::vector<double> frictions;
    const Done done;
    std::mutex mutex;
    std::condition_variable wake;
    std::optional<HierarchyInput> pending;
    std::uint64_t requests = 0;
    std::atomic<bool> abandon = false;
    bool stopping = false;
    std::thread thread;  // last: starts once the rest is made
};
