// The fast attachment against the literal one, on studies of up to a few
// thousand units built to reach every path of its search: clustered and
// uniform places, equal distances and equal masses, repeated places, masses
// of both signs, thresholds at attraction values, frictions from 0.001 to
// 16 and beyond the fast range, at every vector level the machine runs. On
// 50,000 clustered units, a sample of units against the literal loop.

#include "model/Attachment.h"
#include "model/Study.h"
#include "model/util_vorla.h"

#include "../bench/ClusteredStudy.h"
#include "CaseNames.h"
#include "FastPathTesting.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <numeric>
#include <random>
#include <string>
#include <vector>

namespace {

using Random = std::mt19937_64;

double Uniform(Random& random, double low, double high)
{
    return std::uniform_real_distribution<double>(low, high)(random);
}

int UniformInt(Random& random, int low, int high)
{
    return std::uniform_int_distribution<int>(low, high)(random);
}

void AddClustered(TestUnits& units, int count, std::uint64_t seed)
{
    const ClusteredStudy study = MakeClusteredStudy(count, seed);
    for (int k = 0; k < count; ++k)
        units.Add(study.X[k], study.Y[k], study.Mass[k]);
}

/** The literal attraction of unit j on unit i, rounded to a double. */
double LiteralAttraction(const TestUnits& units, int i, int j, double friction)
{
    return static_cast<double>(Attraction(
        units.Mass[j], friction, Dist(units.X[i], units.Y[i], units.X[j], units.Y[j])));
}

struct StudyKind {
    const char* name;
    bool raisesErrors;  // some of its studies do
    std::function<void(TestUnits&, Random&, int count, double friction)> build;
};

const StudyKind StudyKinds[] = {
    {"Clustered", false,
     [](TestUnits& units, Random& random, int count, double) {
         AddClustered(units, count, random());
     }},
    {"UniformInProjectedMetres", false,
     [](TestUnits& units, Random& random, int count, double) {
         for (int k = 0; k < count; ++k)
             units.Add(6e5 + Uniform(random, 0, 1e4), 2e6 + Uniform(random, 0, 1e4),
                       std::round(std::exp(Uniform(random, 2, 14))));
     }},
    {"EqualKeysOnAGrid", false,
     [](TestUnits& units, Random& random, int count, double) {
         // Distinct integer places and masses 1, 2, 4 or 8: many candidates
         // at exactly equal keys, which only the literal loop can order.
         const int side = static_cast<int>(std::ceil(std::sqrt(2.0 * count)));
         std::vector<int> places(side * side);
         std::iota(places.begin(), places.end(), 0);
         std::shuffle(places.begin(), places.end(), random);
         for (int k = 0; k < count; ++k)
             units.Add(places[k] % side, places[k] / side, 1 << UniformInt(random, 0, 3));
     }},
    {"SymmetricTies", false,
     [](TestUnits& units, Random& random, int count, double) {
         // Two equal masses at the same distance on either side of a lighter
         // unit, in any numbering: the lower number wins.
         for (int k = 0; k < count / 3; ++k) {
             const double x = Uniform(random, 0, 1000), y = Uniform(random, 0, 1000);
             const double d = UniformInt(random, 1, 8) * 0.25, mass = UniformInt(random, 10, 20);
             std::vector<std::array<double, 3>> three = {
                 {x - d, y, mass}, {x + d, y, mass}, {x, y, mass / 2}};
             std::shuffle(three.begin(), three.end(), random);
             for (const auto& [ux, uy, um] : three)
                 units.Add(ux, uy, um);
         }
     }},
    {"RepeatedPlaces", true,
     [](TestUnits& units, Random& random, int count, double) {
         AddClustered(units, count - count / 20, random());
         for (int k = count / 20; k > 0; --k) {
             const int twin = UniformInt(random, 1, units.Count);
             const double mass = units.Mass[twin];
             const double masses[] = {mass, 0.0, -mass, mass * 2, mass / 2};
             units.Add(units.X[twin], units.Y[twin], masses[UniformInt(random, 0, 4)]);
         }
     }},
    {"MassesOfBothSigns", true,
     [](TestUnits& units, Random& random, int count, double) {
         AddClustered(units, count, random());
         for (int i = 1; i <= units.Count; ++i) {
             const int kind = UniformInt(random, 0, 5);
             units.Mass[i] = kind == 0 ? 0.0 : kind <= 2 ? -units.Mass[i] : units.Mass[i];
         }
         // Units of masses 0 or less at one place: the heavier is no candidate, yet an error.
         if (units.Count >= 2 && UniformInt(random, 0, 1))
             units.Add(units.X[1], units.Y[1], std::min(units.Mass[1], 0.0) - 1);
     }},
    {"ThresholdAtAnAttraction", false,
     [](TestUnits& units, Random& random, int count, double friction) {
         // The threshold is, within a unit in the last place, the greatest
         // attraction on some unit.
         AddClustered(units, count, random());
         const int i = UniformInt(random, 1, units.Count);
         const int j = LiteralDominant(i, units.X, units.Y, units.Mass, friction, 0.0, units.Count);
         if (j != i) {
             const double a = LiteralAttraction(units, i, j, friction);
             const double nudges[] = {a, std::nextafter(a, 0.0), std::nextafter(a, INFINITY)};
             units.MinAttraction = std::isfinite(a) ? nudges[UniformInt(random, 0, 2)] : 0.0;
         }
     }},
    {"NegativeThreshold", true,
     [](TestUnits& units, Random& random, int count, double) {
         // Below every attraction, 0 included, with masses of both signs
         // and repeated places.
         AddClustered(units, count, random());
         for (int i = 1; i <= units.Count; ++i)
             if (UniformInt(random, 0, 3) == 0)
                 units.Mass[i] = -units.Mass[i];
         if (units.Count >= 2 && UniformInt(random, 0, 1))
             units.Add(units.X[2], units.Y[2], units.Mass[2] / 2);
         units.MinAttraction = -Uniform(random, 0, 10);
     }},
    {"OnALine", false,
     [](TestUnits& units, Random& random, int count, double) {
         for (int k = 0; k < count; ++k)
             units.Add(Uniform(random, -50, 50), 7.5, std::round(std::exp(Uniform(random, 0, 10))));
     }},
    {"OnePlace", true,
     [](TestUnits& units, Random& random, int count, double) {
         const bool equalMasses = UniformInt(random, 0, 1);
         for (int k = 0; k < count; ++k)
             units.Add(-3, 4, equalMasses ? 10 : UniformInt(random, 1, 5));
     }},
    {"HeavyFarAway", false,
     [](TestUnits& units, Random& random, int count, double) {
         // A few heavy units far from a clustered study: weights of every size.
         AddClustered(units, std::max(count - 3, 0), random());
         for (int k = 0; k < 3; ++k)
             units.Add(Uniform(random, -1e6, 1e6), Uniform(random, 1e5, 1e6), 1e9 * (k + 1));
     }},
};

const double Frictions[] = {0.001, 0.1, 0.5, 1, 1.7, 2, 2.5, 3.3, 5, 16, 1e-7, 20, 100, 0};

/** Builds the study of a kind, of a count of units, at a friction. */
TestUnits MakeStudy(const StudyKind& kind, int count, double friction, std::uint64_t seed)
{
    Random random(seed);
    TestUnits units;
    kind.build(units, random, count, friction);
    return units;
}

/** The fast attachment gives the literal Dominant and error at every level; returns the literal run. */
Attached ExpectLiteralAttachment(const TestUnits& units, double friction, const std::string& what)
{
    const Attached literal = RunAttachment(units, friction, AttachUnitsReference);
    AtEveryLevel([&] { EXPECT_EQ(RunAttachment(units, friction, AttachUnits), literal) << what; });
    return literal;
}

class FastAttachmentStudies : public ::testing::TestWithParam<StudyKind> {};

TEST_P(FastAttachmentStudies, GiveTheLiteralDominantAndErrors)
{
    const StudyKind& kind = GetParam();
    int errors = 0;
    for (const double friction : Frictions) {
        for (int seed = 1; seed <= 4; ++seed) {
            Random random(seed * 1000 + static_cast<int>(friction * 100));
            const int count = seed == 1 ? UniformInt(random, 2, 12) : UniformInt(random, 20, 400);
            const TestUnits units = MakeStudy(kind, count, friction, random());
            const Attached literal = ExpectLiteralAttachment(
                units, friction,
                "friction " + std::to_string(friction) + ", " + std::to_string(count) + " units");
            errors += !literal.Error.empty();
        }
    }
    if (kind.raisesErrors) {
        EXPECT_GT(errors, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, FastAttachmentStudies, ::testing::ValuesIn(StudyKinds), CaseName());

struct LargeStudy {
    const char* name;
    const StudyKind* kind;
    int count;
    double friction;
};

const StudyKind& Kind(const std::string& name)
{
    return *std::find_if(std::begin(StudyKinds), std::end(StudyKinds),
                         [&](const StudyKind& kind) { return kind.name == name; });
}

const LargeStudy LargeStudies[] = {
    {"ClusteredAtFriction2", &Kind("Clustered"), 3000, 2},
    {"ClusteredAtFriction1_7", &Kind("Clustered"), 3000, 1.7},
    {"ClusteredAtFriction0_001", &Kind("Clustered"), 2500, 0.001},
    {"EqualKeysOnAGrid", &Kind("EqualKeysOnAGrid"), 2500, 2},
    {"MassesOfBothSigns", &Kind("MassesOfBothSigns"), 2500, 1},
    {"RepeatedPlaces", &Kind("RepeatedPlaces"), 3000, 2.5},
    {"ThresholdAtAnAttraction", &Kind("ThresholdAtAnAttraction"), 2500, 1.7},
};

class FastAttachmentLargeStudies : public ::testing::TestWithParam<LargeStudy> {};

TEST_P(FastAttachmentLargeStudies, GiveTheLiteralDominantAndErrors)
{
    const LargeStudy& study = GetParam();
    ExpectLiteralAttachment(MakeStudy(*study.kind, study.count, study.friction, 11), study.friction,
                            study.name);
}

INSTANTIATE_TEST_SUITE_P(Studies, FastAttachmentLargeStudies, ::testing::ValuesIn(LargeStudies),
                         CaseName());

TEST(FastAttachment, FiftyThousandClusteredUnitsAttachAsTheLiteralLoopOnASample)
{
    constexpr int Count = 50000;
    TestUnits units;
    AddClustered(units, Count, 50000);
    // The heaviest units have the fewest candidates, the farthest away; the
    // lightest have the most.
    std::vector<int> sample(Count);
    std::iota(sample.begin(), sample.end(), 1);
    std::sort(sample.begin(), sample.end(),
              [&](int a, int b) { return units.Mass[a] > units.Mass[b]; });
    sample.erase(sample.begin() + 20, sample.end() - 20);
    Random random(5);
    for (int k = 0; k < 60; ++k)
        sample.push_back(UniformInt(random, 1, Count));

    struct Setting {
        double friction, minAttraction;
    };
    for (const Setting setting : {Setting{2, 0}, Setting{1.7, 0}, Setting{1.7, 30}}) {
        units.MinAttraction = setting.minAttraction;
        std::vector<int> literal;
        for (const int i : sample)
            literal.push_back(LiteralDominant(i, units.X, units.Y, units.Mass, setting.friction,
                                              setting.minAttraction, Count));
        AtEveryLevel([&] {
            const Attached fast = RunAttachment(units, setting.friction, AttachUnits);
            ASSERT_EQ(fast.Error, "");
            for (std::size_t k = 0; k < sample.size(); ++k)
                EXPECT_EQ(fast.Dominant[sample[k] - 1], literal[k])
                    << "unit " << sample[k] << ", friction " << setting.friction << ", threshold "
                    << setting.minAttraction;
        });
    }
}

}  // namespace
