#pragma once

// Synthetic studies shaped like real settlement patterns, for benchmarks and
// tests at scale: places gather around centres whose sizes follow a Zipf-like
// law, each centre spreading its places over a width of its own, and the
// masses are integer populations with a heavy tail (a few large cities, many
// villages, many equal small masses). Places lie in the default 400 x 400
// frame. The same count and seed always give the same study.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

struct ClusteredStudy {
    std::vector<double> X, Y, Mass;  // unit k + 1 is element k
};

inline ClusteredStudy MakeClusteredStudy(int unitCount, std::uint64_t seed)
{
    constexpr double Extent = 400.0;
    std::mt19937_64 random(seed);
    std::uniform_real_distribution<double> uniform(0.0, 1.0);
    std::normal_distribution<double> normal(0.0, 1.0);

    // About one centre per 100 places; centre c gets a share 1 / (c + 1) of them.
    const int centreCount = std::max(1, unitCount / 100);
    std::vector<double> centreX(centreCount), centreY(centreCount), spread(centreCount), share(centreCount);
    for (int c = 0; c < centreCount; ++c) {
        centreX[c] = Extent * (0.05 + 0.9 * uniform(random));
        centreY[c] = Extent * (0.05 + 0.9 * uniform(random));
        spread[c] = Extent * (0.002 + 0.03 * uniform(random) * uniform(random));
        share[c] = 1.0 / (c + 1);
    }
    // A tenth of the places are scattered over the whole frame, the countryside.
    std::discrete_distribution<int> pickCentre(share.begin(), share.end());
    ClusteredStudy study;
    study.X.reserve(unitCount);
    study.Y.reserve(unitCount);
    study.Mass.reserve(unitCount);
    while (static_cast<int>(study.X.size()) < unitCount) {
        double x, y, mass;
        if (uniform(random) < 0.1) {
            x = Extent * uniform(random);
            y = Extent * uniform(random);
            mass = 50.0;
        } else {
            const int c = pickCentre(random);
            const double r = spread[c];
            x = centreX[c] + r * normal(random);
            y = centreY[c] + r * normal(random);
            mass = 200.0;
        }
        if (!(x >= 0.0 && x <= Extent && y >= 0.0 && y <= Extent))
            continue;
        // Pareto tail of exponent 1.1, populations of whole people, at most 10 million.
        mass = std::min(1e7, std::round(mass * std::pow(1.0 - uniform(random), -1.0 / 1.1)));
        study.X.push_back(x);
        study.Y.push_back(y);
        study.Mass.push_back(mass);
    }
    return study;
}
