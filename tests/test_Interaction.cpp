// The exponential and Pareto interaction functions, and the hierarchy and
// the influence rasters they drive, against hand-worked values and the
// literal computations.

#include "model/Attachment.h"
#include "model/InfluenceRaster.h"
#include "model/Interaction.h"
#include "model/util_vorla.h"

#include "../bench/ClusteredStudy.h"
#include "FastPathTesting.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace {

Interaction Decay(DecayKind kind, double span, double beta)
{
    return Interaction{kind, 2.0, span, beta};
}

TEST(Interaction, HalfAtTheSpanOneAtZeroAndTheFormulasAsWritten)
{
    struct Case {
        DecayKind kind;
        double span, beta;
    };
    const Case cases[] = {
        {DecayKind::Exponential, 10, 1},   {DecayKind::Exponential, 2500, 2},
        {DecayKind::Exponential, 0.3, 0.5}, {DecayKind::Pareto, 10, 1},
        {DecayKind::Pareto, 2500, 2},       {DecayKind::Pareto, 0.3, 7.5},
    };
    for (const Case& c : cases) {
        const Interaction f = Decay(c.kind, c.span, c.beta);
        const std::string name = (c.kind == DecayKind::Pareto ? "Pareto s=" : "exponential s=") +
                                 std::to_string(c.span) + " beta=" + std::to_string(c.beta);
        EXPECT_EQ(static_cast<double>(f.Decay(c.span)), 0.5) << name;
        EXPECT_EQ(f.Decay(0.0), 1.0L) << name;
        EXPECT_EQ(f.Attraction(40.0, c.span), 20.0L) << name;
        for (const double d : {0.01 * c.span, 0.7 * c.span, 3.0 * c.span, 40.0 * c.span}) {
            // The definitions, with alpha as stated.
            const long double expected =
                c.kind == DecayKind::Exponential
                    ? expl(-(logl(2.0L) / powl(c.span, c.beta)) * powl(d, c.beta))
                    : powl(1 + (powl(2.0L, 1.0L / c.beta) - 1) / c.span * d, -c.beta);
            EXPECT_NEAR(static_cast<double>(f.Decay(d) / expected), 1.0, 1e-15) << name << " d=" << d;
            EXPECT_LT(f.Decay(d * 1.01), f.Decay(d)) << name << " decreasing at d=" << d;
        }
    }
}

TEST(Interaction, PowerLawIsReillysAttraction)
{
    for (const double friction : {2.0, 1.7, 0.001})
        for (const double d : {0.5, 3.0, 1e5})
            EXPECT_EQ(PowerLaw(friction).Attraction(7.0, d), Attraction(7.0, friction, d));
}

// Units on a line: 1 at 0 mass 100, 2 at 10 mass 10, 3 at 30 mass 50, 4 at 40 mass 1.
class DecayHierarchy : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetStudy();
        Place({{0, 100}, {10, 10}, {30, 50}, {40, 1}});
    }

    void Place(const std::vector<std::pair<double, double>>& units)
    {
        Study& study = TheStudy();
        SetUnitCount(study, static_cast<int>(units.size()));
        for (int i = 1; i <= study.UnitCount; ++i) {
            study.XCoord[i] = units[i - 1].first;
            study.YCoord[i] = 0;
            study.Mass[i] = units[i - 1].second;
        }
    }

    std::vector<int> Dominants(const Interaction& f, double minAttraction)
    {
        Study& s = TheStudy();
        BuildHierarchy(s.XCoord, s.YCoord, s.Mass, f, minAttraction, s.Dominant, s.Level, s.IsPole,
                       s.MaxLevel);
        UnitArray<int> reference(s.UnitCount);
        AttachUnitsReferenceUnder(s.XCoord, s.YCoord, s.Mass, f, minAttraction, reference);
        std::vector<int> dominants;
        for (int i = 1; i <= s.UnitCount; ++i) {
            EXPECT_EQ(s.Dominant[i], reference[i]) << "unit " << i;
            dominants.push_back(s.Dominant[i]);
        }
        return dominants;
    }
};

TEST_F(DecayHierarchy, AUnitAttachesOnlyWhenMassTimesFBeatsTheThreshold)
{
    struct Case {
        const char* name;
        Interaction f;
        double minAttraction;
        std::vector<int> dominants;
    };
    // Exponential, span 10, beta 1: f(d) = 2^(-d/10). Unit 2 gets 50 from 1
    // and 12.5 from 3; unit 3 gets 12.5 from 1; unit 4 gets 6.25 from 1,
    // 1.25 from 2 and 25 from 3.
    // Pareto, span 10, beta 1: f(d) = 1 / (1 + d/10). Unit 2 gets 50 from 1;
    // unit 3 gets 25 from 1; unit 4 gets 20 from 1 and 25 from 3.
    // Exponential, span 10, beta 2: f(d) = 2^(-(d/10)^2). Unit 3 gets
    // 100 / 2^9 from 1, unit 4 25 from 3.
    const Case cases[] = {
        {"exponential, no threshold", Decay(DecayKind::Exponential, 10, 1), 0, {1, 1, 1, 3}},
        {"exponential, threshold 20", Decay(DecayKind::Exponential, 10, 1), 20, {1, 1, 3, 3}},
        {"exponential, threshold 30", Decay(DecayKind::Exponential, 10, 1), 30, {1, 1, 3, 4}},
        {"exponential, threshold 60", Decay(DecayKind::Exponential, 10, 1), 60, {1, 2, 3, 4}},
        {"Pareto, threshold 22", Decay(DecayKind::Pareto, 10, 1), 22, {1, 1, 1, 3}},
        {"Pareto, threshold 27", Decay(DecayKind::Pareto, 10, 1), 27, {1, 1, 3, 4}},
        {"exponential beta 2, threshold 0.1", Decay(DecayKind::Exponential, 10, 2), 0.1, {1, 1, 1, 3}},
        {"exponential beta 2, threshold 0.3", Decay(DecayKind::Exponential, 10, 2), 0.3, {1, 1, 3, 3}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Dominants(c.f, c.minAttraction), c.dominants) << c.name;
}

TEST_F(DecayHierarchy, EqualAttractionsGoToTheLowerNumberEvenWhenItIsLighter)
{
    // Unit 3 gets 25 x f(0) = 25 from unit 1 on its place and 50 x f(10) = 25 from unit 2.
    Place({{0, 25}, {10, 50}, {0, 10}});
    for (const DecayKind kind : {DecayKind::Exponential, DecayKind::Pareto})
        EXPECT_EQ(Dominants(Decay(kind, 10, 1), 0), (std::vector<int>{2, 2, 1}));
}

TEST_F(DecayHierarchy, TwoUnitsOnOnePlaceRaiseNoError)
{
    Place({{0, 100}, {0, 50}});
    EXPECT_EQ(Dominants(Decay(DecayKind::Pareto, 5, 2), 0), (std::vector<int>{1, 1}));
}

struct RandomUnits {
    std::vector<double> X, Y, Mass;
};

RandomUnits MakeUnits(int count, unsigned seed, bool tiedMasses)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> place(0, 400), mass(-5, 100);
    std::uniform_int_distribution<int> smallMass(-1, 4);
    RandomUnits units;
    for (int i = 0; i < count; ++i) {
        units.X.push_back(place(random));
        units.Y.push_back(place(random));
        units.Mass.push_back(tiedMasses ? smallMass(random) : mass(random));
    }
    return units;
}

TEST(DecayFastPaths, SameResultsAsTheLiteralComputations)
{
    const Interaction functions[] = {
        Decay(DecayKind::Exponential, 40, 2), Decay(DecayKind::Exponential, 300, 0.5),
        Decay(DecayKind::Pareto, 40, 2), Decay(DecayKind::Pareto, 5, 0.7)};
    const CellGrid grid = MakeCellGrid(400, 400, 16, 0, 0, 1);
    for (const bool tied : {false, true}) {
        for (unsigned seed = 1; seed <= 3; ++seed) {
            const RandomUnits r = MakeUnits(120, seed, tied);
            const AttractingUnits units(r.X.data(), r.Y.data(), r.Mass.data(), 120);
            ResetStudy();
            Study& s = TheStudy();
            SetUnitCount(s, 120);
            for (int i = 1; i <= 120; ++i) {
                s.XCoord[i] = r.X[i - 1];
                s.YCoord[i] = r.Y[i - 1];
                s.Mass[i] = r.Mass[i - 1];
            }
            for (const Interaction& f : functions) {
                for (const double minAttraction : {0.0, 1.0, 20.0}) {
                    const std::string name = "seed " + std::to_string(seed) + (tied ? " tied" : "") +
                                             " span " + std::to_string(f.Span) + " min " +
                                             std::to_string(minAttraction);
                    EXPECT_EQ(ReillyCellsUnder(grid, units, f, minAttraction),
                              ReillyCellsReferenceUnder(grid, units, f, minAttraction))
                        << name;
                    if (!tied) {  // tied masses include sums of exactly 0
                        EXPECT_EQ(HuffCellsUnder(grid, units, f, minAttraction),
                                  HuffCellsReferenceUnder(grid, units, f, minAttraction))
                            << name;
                    }
                    UnitArray<int> fast(120), literal(120);
                    AttachUnitsUnder(s.XCoord, s.YCoord, s.Mass, f, minAttraction, fast);
                    AttachUnitsReferenceUnder(s.XCoord, s.YCoord, s.Mass, f, minAttraction, literal);
                    for (int i = 1; i <= 120; ++i)
                        EXPECT_EQ(fast[i], literal[i]) << name << " unit " << i;
                }
            }
        }
    }
}

/** A study for the rasters, element k being unit k + 1. */
struct Scene {
    std::string Name;
    ClusteredStudy Units;
    AttractingUnits Attracting() const
    {
        return {Units.X.data(), Units.Y.data(), Units.Mass.data(), static_cast<int>(Units.X.size())};
    }
};

std::vector<Scene> ReillyScenes()
{
    std::vector<Scene> scenes;
    // Uniform, with masses of both signs.
    const RandomUnits random = MakeUnits(150, 7, false);
    scenes.push_back({"random", {random.X, random.Y, random.Mass}});
    scenes.push_back({"clustered", MakeClusteredStudy(300, 14)});
    // Units 40 apart on the sample points of the grid at resolution 10 (x
    // = 5 + 10 i), masses 100 and 400 in a pattern: many cells lie exactly
    // midway between equal units, many on a unit.
    Scene grid{"grid", {}};
    for (int i = 0; i < 10; ++i)
        for (int j = 0; j < 10; ++j) {
            grid.Units.X.push_back(5 + 40 * i);
            grid.Units.Y.push_back(5 + 40 * j);
            grid.Units.Mass.push_back((i + j) % 3 == 0 ? 400 : 100);
        }
    scenes.push_back(grid);
    return scenes;
}

/**
 * Masses from 2^-995 to 2^995: at the short spans the literal f(d)
 * underflows in long double where the product with a huge mass would not,
 * and tiny masses make tiny attractions at any span.
 */
Scene ExtremeMasses()
{
    std::mt19937 random(3);
    std::uniform_real_distribution<double> place(0, 400), log2Mass(-995, 995);
    Scene extreme{"extreme masses", {}};
    for (int k = 0; k < 120; ++k) {
        extreme.Units.X.push_back(place(random));
        extreme.Units.Y.push_back(place(random));
        extreme.Units.Mass.push_back(std::exp2(log2Mass(random)));
    }
    return extreme;
}

/**
 * Spans from far below the units' spacing, where most attractions lie far
 * below the doubles' range (2^-1000 and less at 20 units apart) or
 * underflow to 0 in them, to beyond the frame.
 */
const Interaction DecayCases[] = {
    Decay(DecayKind::Exponential, 0.5, 2),    Decay(DecayKind::Exponential, 2, 3),
    Decay(DecayKind::Exponential, 3, 2),      Decay(DecayKind::Exponential, 40, 1),
    Decay(DecayKind::Exponential, 60, 2),     Decay(DecayKind::Exponential, 1000, 0.5),
    Decay(DecayKind::Exponential, 25, 3.5),   Decay(DecayKind::Pareto, 0.001, 40),
    Decay(DecayKind::Pareto, 2, 3),           Decay(DecayKind::Pareto, 40, 1),
    Decay(DecayKind::Pareto, 300, 0.3),       Decay(DecayKind::Pareto, 30, 6)};

std::string CaseName(const Scene& scene, const Interaction& f, double minAttraction)
{
    return scene.Name + (f.Kind == DecayKind::Pareto ? " Pareto" : " exponential") + " span " +
           std::to_string(f.Span) + " beta " + std::to_string(f.Beta) + " min " +
           std::to_string(minAttraction);
}

// Thresholds of none, a subnormal double, a few units' attractions and,
// for the attachment, below 0.

/** The fast raster equals the literal one on each scene, function and threshold, at every level. */
template <typename Fast, typename Literal>
void ExpectLiteralRasters(const std::vector<Scene>& scenes, Fast fast, Literal literal)
{
    const CellGrid grid = MakeCellGrid(400, 400, 10, 0, 0, 1);
    for (const Scene& scene : scenes)
        for (const Interaction& f : DecayCases)
            for (const double minAttraction : {0.0, 1e-310, 2.0}) {
                const auto expected = literal(grid, scene.Attracting(), f, minAttraction);
                AtEveryLevel([&] {
                    EXPECT_EQ(fast(grid, scene.Attracting(), f, minAttraction), expected)
                        << CaseName(scene, f, minAttraction);
                });
            }
}

TEST(DecayFastPaths, ReillyCellsAreTheLiteralCellsAtEveryLevel)
{
    ExpectLiteralRasters(ReillyScenes(), ReillyCellsUnder, ReillyCellsReferenceUnder);
}

TEST(DecayFastPaths, HuffCellsAreTheLiteralCellsAtEveryLevel)
{
    // The scenes with masses of at least 0 (the random ones' sizes, some
    // of them 0), where the bounds serve; negative masses go literally.
    std::vector<Scene> scenes = ReillyScenes();
    const RandomUnits tied = MakeUnits(150, 3, true);
    scenes.push_back({"random tied", {tied.X, tied.Y, tied.Mass}});
    scenes.push_back(ExtremeMasses());
    for (Scene& scene : scenes)
        for (double& mass : scene.Units.Mass)
            mass = std::fabs(mass);
    ExpectLiteralRasters(scenes, HuffCellsUnder, HuffCellsReferenceUnder);
}

TEST(DecayFastPaths, HuffTiesAndUnderflowAreTheLiteralOnes)
{
    // Cell (1, 1) of a 0..400 frame at resolution 8 samples (4, 396).
    const CellGrid grid = MakeCellGrid(400, 400, 8, 0, 0, 1);
    struct Case {
        std::string Name;
        std::vector<double> X, Y, Mass;
        Interaction F;
        double MinAttraction;
        HuffClass Corner;  // the class of cell (1, 1)
    };
    const Case cases[] = {
        // Two equal units at 10 either side: a share of exactly 0.5.
        {"tie", {4, 4}, {386, 406}, {3, 3}, Decay(DecayKind::Exponential, 10, 1), 0, 3},
        // Four equal units on the cell: exactly 0.25.
        {"four on the cell", {4, 4, 4, 4}, {396, 396, 396, 396}, {1, 1, 1, 1}, Decay(DecayKind::Pareto, 5, 2), 0, 4},
        // 2^-1080 at the corner, below the smallest double: it rounds to 0, the cell left unpainted.
        {"underflow", {204}, {196}, {1}, Decay(DecayKind::Exponential, 200 * std::sqrt(2.0) / 1080, 1), 0, 0},
        // The greatest exactly at the threshold: unpainted.
        {"at the threshold", {4}, {396}, {2}, Decay(DecayKind::Exponential, 10, 1), 2.0, 0},
    };
    for (const Case& c : cases) {
        const AttractingUnits units(c.X.data(), c.Y.data(), c.Mass.data(), static_cast<int>(c.X.size()));
        const std::vector<HuffClass> literal = HuffCellsReferenceUnder(grid, units, c.F, c.MinAttraction);
        EXPECT_EQ(literal[0], c.Corner) << c.Name;
        AtEveryLevel([&] { EXPECT_EQ(HuffCellsUnder(grid, units, c.F, c.MinAttraction), literal) << c.Name; });
    }
}

TEST(DecayFastPaths, AttachmentIsTheLiteralOneAtEveryLevel)
{
    std::vector<Scene> scenes = ReillyScenes();
    scenes.push_back(ExtremeMasses());
    for (const Scene& scene : scenes) {
        const int count = static_cast<int>(scene.Units.X.size());
        ResetStudy();
        Study& s = TheStudy();
        SetUnitCount(s, count);
        for (int i = 1; i <= count; ++i) {
            s.XCoord[i] = scene.Units.X[i - 1];
            s.YCoord[i] = scene.Units.Y[i - 1];
            s.Mass[i] = scene.Units.Mass[i - 1];
        }
        for (const Interaction& f : DecayCases)
            for (const double minAttraction : {0.0, 1e-310, 2.0, -1.0}) {
                UnitArray<int> literal(count);
                AttachUnitsReferenceUnder(s.XCoord, s.YCoord, s.Mass, f, minAttraction, literal);
                AtEveryLevel([&] {
                    UnitArray<int> fast(count);
                    AttachUnitsUnder(s.XCoord, s.YCoord, s.Mass, f, minAttraction, fast);
                    int wrong = 0;
                    for (int i = 1; i <= count; ++i)
                        wrong += fast[i] != literal[i];
                    EXPECT_EQ(wrong, 0) << CaseName(scene, f, minAttraction);
                });
            }
    }
}

TEST(DecayFastPaths, UnitsOnSamplePointsAttractWithTheirMass)
{
    // Cell (1, 1) of a 0..400 frame at resolution 8 samples (4, 396).
    const CellGrid grid = MakeCellGrid(400, 400, 8, 0, 0, 1);
    const double x[] = {4, 4}, y[] = {396, 396}, mass[] = {3, 3};
    const AttractingUnits units(x, y, mass, 2);
    const Interaction f = Decay(DecayKind::Exponential, 10, 1);
    EXPECT_EQ(ReillyCellsUnder(grid, units, f, 2.9)[0], 1);
    EXPECT_EQ(ReillyCellsUnder(grid, units, f, 3.0)[0], 0);
    EXPECT_EQ(HuffCellsUnder(grid, units, f, 0)[0], 3);  // a share of exactly 0.5
}

}  // namespace
