#include "model/FastPaths.h"

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>
#include <numbers>
#include <thread>
#include <vector>

double LiteralAttractionError(double friction, double maxAbsLog2Dist2, bool roundedToDouble)
{
    const double u = DoubleRoundoff;
    const double v = ExtendedRoundoff;
    // Dist: the differences, squares, sum and root cost at most 3v relative
    // on the distance, its rounding to a double u; raising it to b multiplies
    // that by b.
    const double distance = friction * (u + 3 * v);
    // PosPower: logl and expl are within 2 ulps (4v; glibc's measure 1.2),
    // the product b * log one rounding: the exponent y = b ln d carries
    // |y| * 5v absolute, which the exponential turns into relative error,
    // with |y| <= (b / 2) * |log2 d^2| * ln 2.
    const double exponent = 0.5 * friction * maxAbsLog2Dist2 * std::numbers::ln2;
    const double power = 5 * v * exponent + 4 * v;
    // The extended quotient, then the rounding to a double.
    const double quotient = v + (roundedToDouble ? u : 0.0);
    // 1.01 covers the products of these first-order terms; 2 is the safety.
    return 2 * 1.01 * (distance + power + quotient);
}

namespace {

// A weight or threshold key (maxMass / x)^(2/b) is formed in extended
// precision as expl(2/b * logl(ratio)): the ratio and 2/b one rounding each,
// logl and expl 2 ulps each, the product one rounding; its exponent is at
// most 1010 ln 2 < 710 in magnitude, then it is rounded to a double.
constexpr double WeightError = 6 * 710 * ExtendedRoundoff + 5 * ExtendedRoundoff + DoubleRoundoff;

// A key fl(fl(d^2) * weight) has at most 6 roundings of positive terms.
constexpr double KeyError = 7 * DoubleRoundoff + WeightError;

long double RatioPower(long double exponent, long double ratio)
{
    return expl(exponent * logl(ratio));
}

}  // namespace

ReillyKeys::ReillyKeys(double friction, double maxMass, double literalError)
    : exponent(2.0L / friction), maxMass(maxMass)
{
    // Let a key be K(1 + e), |e| <= E = KeyError, K the exact key, and a
    // literal attraction r = a(1 + f), |f| <= F = literalError, a the exact
    // one; the threshold key has the same bound as a key. With h = b / 2,
    // a_i / a_j = (K_j / K_i)^h. If key_j >= key_i (1 + D), then
    // K_j / K_i >= (1 + D)(1 - E) / (1 + E), and r_i > r_j strictly once
    // h ln((1 + D)(1 - E) / (1 + E)) > ln((1 + F) / (1 - F)); for D <= 0.02
    // and E, F <= 0.01 that holds when 0.99 D > 2.01 (E + F / h), hence
    // D = 2.1 (E + F / h). The same D separates a key from the threshold
    // key on either side. The margin is D doubled.
    margin = 2 * 2.1 * (KeyError + literalError / (friction / 2));
}

double ReillyKeys::Weight(double mass) const
{
    return static_cast<double>(RatioPower(exponent, static_cast<long double>(maxMass) / mass));
}

double ReillyKeys::Log2Weight(double mass) const
{
    return static_cast<double>(exponent) * std::log2(maxMass / mass);
}

double ReillyKeys::ThresholdKey(double minAttraction) const
{
    if (minAttraction == 0.0)
        return INFINITY;
    const double log2Key = static_cast<double>(exponent) * std::log2(maxMass / minAttraction);
    // Keys of the fast paths stay within 2^+-1000; a threshold beyond
    // 2^+-1010 is passed by all of them, or by none, whatever the errors.
    if (log2Key > 1010.0)
        return INFINITY;
    if (log2Key < -1010.0)
        return 0.0;
    return static_cast<double>(RatioPower(exponent, static_cast<long double>(maxMass) / minAttraction));
}

ReillyKeys::Decision ReillyKeys::Decide(double smallest, double second, double thresholdKey) const
{
    if (smallest == INFINITY)  // no candidate: the greatest attraction stays 0
        return Decision::KeepNone;
    if (second <= smallest * (1 + margin))
        return Decision::Undecided;
    if (smallest < thresholdKey * (1 - margin))
        return Decision::Keep;
    if (smallest > thresholdKey * (1 + margin))
        return Decision::KeepNone;
    return Decision::Undecided;
}

namespace {

template <int Width>
[[gnu::always_inline]] inline void FoldReillyKeysAt(const KeyedUnits& units, const double* pointX,
                                                    const double* pointY, int firstPoint,
                                                    int pointCount, double* smallest,
                                                    double* second, int* bestUnit)
{
    if (units.FirstPoint)
        FoldKeysInBlocks<Width, true>(units, pointX, pointY, firstPoint, pointCount, smallest,
                                      second, bestUnit, SquaredDistanceKeys{});
    else
        FoldKeysInBlocks<Width, false>(units, pointX, pointY, firstPoint, pointCount, smallest,
                                       second, bestUnit, SquaredDistanceKeys{});
}

void FoldReillyKeysSse2(const KeyedUnits& units, const double* pointX, const double* pointY,
                        int firstPoint, int pointCount, double* smallest, double* second,
                        int* bestUnit)
{
    FoldReillyKeysAt<2>(units, pointX, pointY, firstPoint, pointCount, smallest, second, bestUnit);
}

GRAVICARTE_TARGET_AVX2 void FoldReillyKeysAvx2(const KeyedUnits& units, const double* pointX,
                                               const double* pointY, int firstPoint,
                                               int pointCount, double* smallest, double* second,
                                               int* bestUnit)
{
    FoldReillyKeysAt<4>(units, pointX, pointY, firstPoint, pointCount, smallest, second, bestUnit);
}

GRAVICARTE_TARGET_AVX512 void FoldReillyKeysAvx512(const KeyedUnits& units, const double* pointX,
                                                   const double* pointY, int firstPoint,
                                                   int pointCount, double* smallest,
                                                   double* second, int* bestUnit)
{
    FoldReillyKeysAt<8>(units, pointX, pointY, firstPoint, pointCount, smallest, second, bestUnit);
}

}  // namespace

void FoldReillyKeys(const KeyedUnits& units, const double* pointX, const double* pointY,
                    int firstPoint, int pointCount, double* smallest, double* second,
                    int* bestUnit)
{
    ForActiveLevel(FoldReillyKeysSse2, FoldReillyKeysAvx2, FoldReillyKeysAvx512)(
        units, pointX, pointY, firstPoint, pointCount, smallest, second, bestUnit);
}

const char* SimdLevelName(SimdLevel level)
{
    static const char* const names[] = {"sse2", "avx2", "avx512"};
    return names[static_cast<int>(level)];
}

SimdLevel HighestSimdLevel()
{
    // The checks include the system's support for the wider registers.
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq") &&
        __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512bw"))
        return SimdLevel::Avx512;
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma"))
        return SimdLevel::Avx2;
    return SimdLevel::Sse2;
}

namespace {

SimdLevel LevelFromEnvironment()
{
    const SimdLevel highest = HighestSimdLevel();
    if (const char* name = std::getenv("GRAVICARTE_SIMD"))
        for (SimdLevel level : SimdLevels)
            if (std::strcmp(name, SimdLevelName(level)) == 0 && level <= highest)
                return level;
    return highest;
}

std::atomic<SimdLevel>& ActiveLevel()
{
    static std::atomic<SimdLevel> level = LevelFromEnvironment();
    return level;
}

}  // namespace

SimdLevel ActiveSimdLevel()
{
    return ActiveLevel().load(std::memory_order_relaxed);
}

void UseSimdLevel(SimdLevel level)
{
    ActiveLevel() = std::min(level, HighestSimdLevel());
}

namespace {

void LowerThisThreadsPriority()
{
    // On Linux the nice value of a thread id is that thread's alone; raising it is always allowed.
    setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), BackgroundPriority);
}

/** Set on threads whose computations run in the background. */
thread_local bool backgroundThread = false;

/**
 * Threads kept for the program's lifetime, one per usable core but the
 * caller's: waking one costs microseconds where starting one costs up to
 * half a millisecond. One job runs at a time; a job started from inside a
 * job runs on its caller's thread alone. Background threads have a pool of
 * their own at their priority, so that the window's computations never
 * wait for theirs.
 */
class WorkerPool {
public:
    /** The pool of the calling thread's computations. */
    static WorkerPool& OfThisThread()
    {
        if (backgroundThread) {
            static WorkerPool background(true);
            return background;
        }
        static WorkerPool foreground(false);
        return foreground;
    }

    int ThreadCount() const { return static_cast<int>(workers.size()) + 1; }

    /** Runs work on threadCount threads, the caller's among them, and returns when all have. */
    void Run(int threadCount, const std::function<void()>& work)
    {
        if (threadCount <= 1 || insideJob) {
            work();
            return;
        }
        std::unique_lock runLock(runMutex);
        {
            std::lock_guard lock(mutex);
            job = &work;
            openSlots = std::min(threadCount, ThreadCount()) - 1;
            ++generation;
        }
        wake.notify_all();
        insideJob = true;
        work();
        insideJob = false;
        // Slots not taken yet are no longer needed: work() returns once every task has started.
        std::unique_lock lock(mutex);
        openSlots = 0;
        finished.wait(lock, [&] { return running == 0; });
        job = nullptr;
    }

    ~WorkerPool()
    {
        {
            std::lock_guard lock(mutex);
            stopping = true;
        }
        wake.notify_all();
        workers.clear();  // joins them
    }

private:
    explicit WorkerPool(bool background)
    {
        for (int i = 1; i < UsableCores(); ++i)
            workers.emplace_back([this, background] {
                if (background)
                    LowerThisThreadsPriority();
                Serve();
            });
    }

    void Serve()
    {
        insideJob = true;
        std::uint64_t seen = 0;
        std::unique_lock lock(mutex);
        for (;;) {
            wake.wait(lock, [&] { return stopping || (generation != seen && openSlots > 0); });
            if (stopping)
                return;
            seen = generation;
            --openSlots;
            ++running;
            const std::function<void()>& work = *job;
            lock.unlock();
            work();
            lock.lock();
            if (--running == 0)
                finished.notify_one();
        }
    }

    static thread_local bool insideJob;
    std::mutex runMutex;  // one job at a time
    std::mutex mutex;
    std::condition_variable wake, finished;
    const std::function<void()>* job = nullptr;
    int openSlots = 0;
    int running = 0;
    std::uint64_t generation = 0;
    bool stopping = false;
    std::vector<std::jthread> workers;
};

thread_local bool WorkerPool::insideJob = false;

}  // namespace

int UsableCores()
{
    cpu_set_t cores;
    if (sched_getaffinity(0, sizeof cores, &cores) == 0)
        return std::max(1, CPU_COUNT(&cores));
    return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

void RunInBackground()
{
    LowerThisThreadsPriority();
    backgroundThread = true;
}

void ParallelFor(int taskCount, double taskCost, const std::function<void(int)>& task)
{
    // A woken thread is worth it for about 50 microseconds of work, 200,000 Reilly keys.
    constexpr double WorkPerThread = 2e5;
    std::vector<std::exception_ptr> failures(std::max(taskCount, 0));
    std::atomic<int> next = 0;
    const std::function<void()> work = [&] {
        for (int t = next++; t < taskCount; t = next++) {
            try {
                task(t);
            } catch (...) {
                failures[t] = std::current_exception();
            }
        }
    };
    const double worthwhile = std::max(1.0, taskCount * taskCost / WorkPerThread);
    WorkerPool::OfThisThread().Run(static_cast<int>(std::min<double>(taskCount, worthwhile)), work);
    for (const std::exception_ptr& failure : failures)
        if (failure)
            std::rethrow_exception(failure);
}
