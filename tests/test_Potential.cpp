// Stewart's potential: hand-worked sums of two units under the three
// interaction functions, the literal raster, and the classes of its values.

#include "model/Potential.h"
#include "platform/Errors.h"

#include "ErrorTesting.h"
#include "FastPathTesting.h"

#include "../bench/ClusteredStudy.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The 2.0 fills the friction slot, which the exponential and Pareto functions have no use for:
// span and beta alone fix their curves.
Interaction Decay(DecayKind kind, double span, double beta)
{
    return Interaction{kind, 2.0, span, beta};
}

TEST(Potential, TwoUnitsAtKnownDistancesWorkedByHand)
{
    // From (1, 2): unit 1 at distance 5 (3-4-5), unit 2 at distance 10 (6-8-10).
    const double x[] = {4, 7}, y[] = {6, 10}, mass[] = {40, 40};
    const AttractingUnits units(x, y, mass, 2);
    const double sqrt2 = std::sqrt(2.0L);
    struct Case {
        const char* name;
        Interaction interaction;
        double expected;
    };
    // In the s=5 b=2 exponential, alpha = ln 2 / 25, so at distance 10 the factor is exp(-4 ln 2)
    // = 1/16 and the second unit adds 40/16 = 2.5. In the s=5 b=1 Pareto, alpha = 1/5, so f(10) =
    // 1/(1 + 2) = 1/3. In the s=5 rows the first unit sits exactly at the span and adds 20.
    const Case cases[] = {
        {"power 2: 40/25 + 40/100", PowerLaw(2), 1.6 + 0.4},
        {"power 1: 40/5 + 40/10", PowerLaw(1), 8 + 4},
        {"exponential s=5 b=1: 40/2 + 40/4", Decay(DecayKind::Exponential, 5, 1), 20 + 10},
        {"exponential s=5 b=2: 40/2 + 40/16", Decay(DecayKind::Exponential, 5, 2), 20 + 2.5},
        {"exponential s=10 b=1: 40/sqrt2 + 40/2", Decay(DecayKind::Exponential, 10, 1),
         40 / sqrt2 + 20},
        {"Pareto s=5 b=1: 40/2 + 40/3", Decay(DecayKind::Pareto, 5, 1), 20 + 40.0 / 3},
        // alpha = (sqrt 2 - 1) / 5, f(10) = (2 sqrt 2 - 1)^-2 = 1 / (9 - 4 sqrt 2)
        {"Pareto s=5 b=2: 40/2 + 40/(9 - 4 sqrt2)", Decay(DecayKind::Pareto, 5, 2),
         20 + 40 / (9 - 4 * sqrt2)},
    };
    // The tolerance is relative to the expected sum, leaving room for the roundings of powers,
    // exponentials and square roots. The case name identifies the failing row.
    for (const Case& c : cases)
        EXPECT_NEAR(PotentialAt(units, c.interaction, 1, 2), c.expected, 1e-13 * c.expected)
            << c.name;
}

// The span is defined as the distance where a unit's mass counts half, whatever beta is: exp(-ln 2
// (s/s)^beta) = 1/2, and (1 + 2^(1/beta) - 1)^-beta = 1/2. The comparisons are exact, so a
// computation that gives 0.5 only to within a last-digit rounding fails here.
TEST(Potential, HalfTheMassAtTheSpan)
{
    const double x[] = {0}, y[] = {0}, mass[] = {1};
    const AttractingUnits unit(x, y, mass, 1);
    for (const DecayKind kind : {DecayKind::Exponential, DecayKind::Pareto})
        for (const double beta : {0.5, 1.0, 2.0, 7.5})
            for (const double span : {0.3, 10.0, 2500.0}) {
                const Interaction f = Decay(kind, span, beta);
                // The point lies straight above the unit, so the distance is exactly the span and
                // brings no rounding of its own.
                EXPECT_EQ(PotentialAt(unit, f, 0, span), 0.5)
                    << "beta " << beta << " span " << span;
                EXPECT_EQ(PotentialAt(unit, f, 0, 0), 1.0) << "f(0) = 1";
            }
}

// Unit 1 lies on the point and unit 2 at distance 2. Under the power law the first term is 1e16
// whatever its mass of 5, and the second is 8/4 = 2. With the exponential, f(0) = 1 and f(2) =
// 1/2, so the masses count as 5 and 4.
TEST(Potential, UnitOnThePointCountsAsTheAreasDoUnderThePowerLawOnly)
{
    const double x[] = {1, 1}, y[] = {2, 4}, mass[] = {5, 8};
    const AttractingUnits units(x, y, mass, 2);
    // Doubles near 1e16 are spaced 2 apart, so the second unit's share of 2 is just large enough
    // to survive the addition and be checked exactly.
    EXPECT_EQ(PotentialAt(units, PowerLaw(2), 1, 2), 1e16 + 2.0);
    EXPECT_EQ(PotentialAt(units, Decay(DecayKind::Exponential, 2, 1), 1, 2), 5 + 4.0);
}

// Both units are at distance 1, so each term is a finite 1e308. Their sum of 2e308 passes the
// largest double, about 1.8e308, and must be reported as an error rather than returned as
// infinity.
TEST(Potential, SumBeyondTheDoubleRangeOverflows)
{
    const double x[] = {0, 0}, y[] = {1, -1}, mass[] = {1e308, 1e308};
    const AttractingUnits units(x, y, mass, 2);
    EXPECT_EQ(ErrorOf([&] { PotentialAt(units, PowerLaw(2), 0, 0); }),
              std::string(OverflowMessage));
}

TEST(PotentialCells, LiteralRasterInTheRastersOrderWithBoundsLeavingOutCellsOnUnits)
{
    // A 3 x 2 grid sampling x = 1, 3, 5 and y = 1, -1; unit 1 on cell (1, 1).
    const CellGrid grid = MakeCellGrid(4, 2, 2, 0, 0, 1);
    ASSERT_EQ(grid.Columns, 3);
    ASSERT_EQ(grid.Rows, 2);
    const double x[] = {1, 4}, y[] = {1, 3}, mass[] = {10, 20};
    const AttractingUnits units(x, y, mass, 2);
    // Two equal intervals show the left-out cell clearly: were the value near 1e16 counted, it
    // would stretch the range so far that the other five cells would share the lower class.
    const ClassChoice choice{ClassMethod::EqualIntervals, 2, {}};
    const PotentialRaster raster = PotentialCellsReference(grid, units, PowerLaw(2), choice);
    ASSERT_EQ(raster.Values.size(), 6u);
    std::vector<double> others;
    for (int c = 1; c <= 3; ++c)
        for (int r = 1; r <= 2; ++r) {
            // Values run down the rows of one column before moving to the next, so cell (c, r) is
            // at (c - 1) * Rows + (r - 1); cell (2, 1) is at index 2.
            const double value = raster.Values[(c - 1) * 2 + (r - 1)];
            EXPECT_EQ(value, PotentialAt(units, PowerLaw(2), grid.SampleX(c), grid.SampleY(r)));
            if (!(c == 1 && r == 1))
                others.push_back(value);
        }
    // Unit 2 is 3 across and 2 up from this cell, a squared distance of 13, hence 20/13 beside the
    // fixed 1e16.
    EXPECT_EQ(raster.Values[0], 1e16 + 20.0 / 13);
    // A relative bound of 0 marks values that come from the literal sum. The fast raster states a
    // positive bound instead.
    EXPECT_EQ(raster.RelativeBound, 0.0);
    EXPECT_EQ(raster.Bounds, ClassBounds(others, choice));
    EXPECT_EQ(raster.Classes, ClassesOfValues(raster.Values, raster.Bounds));
    // Its value is far above the last bound, which was taken from the other cells, and a value
    // beyond the bounds is put in the nearest class.
    EXPECT_EQ(raster.Classes[0], 2) << "the cell on a unit is in the top class";
    // Under another function no cell is left out.
    const Interaction exponential = Decay(DecayKind::Exponential, 2, 1);
    // The exponential gives a unit on the point just its mass, an ordinary value that distorts no
    // range, so the bounds come from the six cells together.
    const PotentialRaster decayed = PotentialCellsReference(grid, units, exponential, choice);
    EXPECT_EQ(decayed.Bounds, ClassBounds(decayed.Values, choice));
}

// A choice of n classes gives n + 1 bounds, from the smallest finite value to the largest.
// Quantile bound i is the value of rank ceil(i n / N): with ten values and four classes, 2.5, 5
// and 7.5 become ranks 3, 5 and 8. Repeated bounds are kept, so some classes may be empty.
TEST(ClassBounds, EqualIntervalsQuantilesAndUsersBreaks)
{
    // The order is shuffled so that ranks taken without sorting would give wrong bounds.
    const std::vector<double> ten{7, 2, 9, 1, 10, 3, 8, 4, 6, 5};
    struct Case {
        const char* name;
        std::vector<double> values;
        ClassChoice choice;
        std::vector<double> bounds;
    };
    // With the user's breaks the count of 8 is ignored: k breaks make k + 1 classes. A break
    // outside the data moves the end bound out to it, so -5 and 20 about 1..10 give -5, -5, 20, 20
    // and the bounds still never fall. With no finite value there are no bounds.
    const Case cases[] = {
        {"equal, 5 classes of 0..10",
         {0, 10, 3},
         {ClassMethod::EqualIntervals, 5, {}},
         {0, 2, 4, 6, 8, 10}},
        {"equal, 4 classes of -1..1",
         {1, -1},
         {ClassMethod::EqualIntervals, 4, {}},
         {-1, -0.5, 0, 0.5, 1}},
        {"equal, one value", {3, 3}, {ClassMethod::EqualIntervals, 2, {}}, {3, 3, 3}},
        {"equal, non-finite left out",
         {NAN, 2, INFINITY, 4, -INFINITY},
         {ClassMethod::EqualIntervals, 2, {}},
         {2, 3, 4}},
        {"quantiles, ranks 3, 5, 8 of 10", ten, {ClassMethod::Quantiles, 4, {}}, {1, 3, 5, 8, 10}},
        {"quantiles, ranks 5 of 10", ten, {ClassMethod::Quantiles, 2, {}}, {1, 5, 10}},
        {"quantiles, equal values", {1, 1, 1, 2}, {ClassMethod::Quantiles, 4, {}}, {1, 1, 1, 1, 2}},
        {"quantiles, more classes than values",
         {5, 6},
         {ClassMethod::Quantiles, 4, {}},
         {5, 5, 5, 6, 6}},
        {"user's breaks inside", ten, {ClassMethod::UserBreaks, 8, {2.5, 7}}, {1, 2.5, 7, 10}},
        {"user's breaks outside", ten, {ClassMethod::UserBreaks, 8, {-5, 20}}, {-5, -5, 20, 20}},
        {"no user's break: one class", ten, {ClassMethod::UserBreaks, 8, {}}, {1, 10}},
        {"no finite value", {NAN}, {ClassMethod::Quantiles, 8, {}}, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ClassBounds(c.values, c.choice), c.bounds) << c.name;
}

// The number of classes is judged before the breaks' order: 255 breaks make 256 classes, and
// although the 255 zeros also fail to rise, the message is the one about the count. Breaks must be
// finite and strictly rising, so a repeated break is refused too.
TEST(ClassBounds, RefusesClassCountsAndBreaksOutOfRule)
{
    const std::vector<double> values{1, 2};
    const std::string count = "Le nombre de classes doit être compris entre 1 et 255.";
    const std::string breaks = "Les bornes des classes doivent être des nombres croissants.";
    struct Case {
        const char* name;
        ClassChoice choice;
        std::string message;
    };
    const Case cases[] = {
        {"0 classes", {ClassMethod::EqualIntervals, 0, {}}, count},
        {"256 classes", {ClassMethod::Quantiles, 256, {}}, count},
        {"equal breaks", {ClassMethod::UserBreaks, 8, {1, 1}}, breaks},
        {"decreasing breaks", {ClassMethod::UserBreaks, 8, {2, 1}}, breaks},
        {"NaN break", {ClassMethod::UserBreaks, 8, {NAN}}, breaks},
        {"infinite break", {ClassMethod::UserBreaks, 8, {1, INFINITY}}, breaks},
        {"255 breaks", {ClassMethod::UserBreaks, 8, std::vector<double>(255, 0)}, count},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ErrorOf([&] { ClassBounds(values, c.choice); }), c.message) << c.name;
}

// Class i holds the values above bound i - 1 up to and including bound i, so 2 is in class 1 and
// 2.5 in class 2. The lowest bound itself belongs to class 1. Class 0 means no class, and is given
// to non-finite values or when there are no bounds.
TEST(ClassOfValue, LowerClassOnABoundOutsideValuesClampedNonFiniteNone)
{
    const std::vector<double> bounds{0, 2, 4, 6};
    struct Case {
        double value;
        int expected;
    };
    const Case cases[] = {
        {0, 1}, {1, 1},    {2, 1},    {2.5, 2}, {4, 2},        {4.0000001, 3},
        {6, 3}, {-100, 1}, {1e16, 3}, {NAN, 0}, {INFINITY, 0}, {-INFINITY, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ClassOfValue(c.value, bounds), c.expected) << c.value;
    EXPECT_EQ(ClassOfValue(1, {}), 0) << "no bounds";
    EXPECT_EQ(ClassOfValue(7, {3, 5}), 1) << "one class";
    EXPECT_EQ(ClassesOfValues({1, 5, NAN}, bounds), (std::vector<PotentialClass>{1, 3, 0}));
}

}  // namespace

namespace {

using Random = std::mt19937_64;

// A new distribution for each draw keeps no state between calls: the generator alone decides what
// comes next, and a fixed seed repeats the run.
double Uniform(Random& random, double low, double high)
{
    return std::uniform_real_distribution<double>(low, high)(random);
}

/** Units and the grid they are drawn on. */
struct PotentialScene {
    CellGrid Grid;
    std::vector<double> X, Y, Mass;

    // Takes the vectors' buffers and size as they are now. A later Add may move those buffers, so
    // callers ask for the units at the point of use instead of keeping them across an Add.
    AttractingUnits Units() const
    {
        return {X.data(), Y.data(), Mass.data(), static_cast<int>(X.size())};
    }
    // The three vectors must stay the same length, because the count comes from X alone.
    void Add(double x, double y, double mass)
    {
        X.push_back(x);
        Y.push_back(y);
        Mass.push_back(mass);
    }
};

/** A frame like the program's, with units spread over it, some on sample points, some in clusters. */
PotentialScene RandomScene(Random& random, int count, int areaPixels, bool clustered)
{
    // The scene ends up with count + 4 units: the random ones, three on sample points to bring in
    // the distance-0 case, then one without mass. Tests rely on this order when they change or cut
    // the list.
    PotentialScene scene;
    scene.Grid = MakeCellGrid(static_cast<int>(Uniform(random, 150, 400)),
                              static_cast<int>(Uniform(random, 150, 400)), areaPixels,
                              Uniform(random, -1e5, 1e5), Uniform(random, -1e5, 1e5),
                              Uniform(random, 0.01, 400));
    const CellGrid& g = scene.Grid;
    // Rows are numbered from the top down, so the last row has the smallest y and the first row
    // the largest.
    const double x0 = g.SampleX(1), x1 = g.SampleX(g.Columns), y0 = g.SampleY(g.Rows),
                 y1 = g.SampleY(1);
    // The exponent is drawn evenly, so masses spread evenly over orders of magnitude, from 1 to
    // about 163,000. Rounding cannot bring one down to 0.
    const auto mass = [&] { return std::round(std::exp(Uniform(random, 0, 12))); };
    for (int k = 0; k < count; ++k) {
        // Nine units in ten go to a cluster, and the tenth is spread over the whole frame.
        if (clustered && k % 10 != 0) {
            const double spread = (x1 - x0) * 0.01;
            const int centre = static_cast<int>(Uniform(random, 0, 5));
            // Seeding a generator with the centre's number gives the same place each time that
            // number is drawn, so five fixed clusters arise without a stored list. Their units
            // fall within 1% of the frame's width about the centre.
            Random place(centre);
            const double cx = Uniform(place, x0, x1), cy = Uniform(place, y0, y1);
            scene.Add(cx + spread * Uniform(random, -1, 1), cy + spread * Uniform(random, -1, 1),
                      mass());
        } else {
            scene.Add(Uniform(random, x0, x1), Uniform(random, y0, y1), mass());
        }
    }
    // A few units exactly on sample points, and one of mass 0.
    for (int k = 0; k < 3; ++k)
        scene.Add(g.SampleX(1 + k * (g.Columns - 1) / 3), g.SampleY(1 + k * (g.Rows - 1) / 3),
                  mass());
    scene.Add(Uniform(random, x0, x1), Uniform(random, y0, y1), 0.0);
    return scene;
}

/**
 * The fast raster against the literal one: values within its bound, the
 * same bounds and classes; fast when some value is not the literal one.
 */
void ExpectAsTheLiteral(const PotentialScene& scene, const Interaction& interaction,
                        const ClassChoice& choice, const std::string& name, bool expectFast = true)
{
    // The literal raster is computed once, outside AtEveryLevel, and serves as the reference for
    // each run of the lambda.
    const PotentialRaster literal =
        PotentialCellsReference(scene.Grid, scene.Units(), interaction, choice);
    AtEveryLevel([&] {
        const PotentialRaster fast = PotentialCells(scene.Grid, scene.Units(), interaction, choice);
        EXPECT_LE(fast.RelativeBound, 0x1p-12) << name;
        // A positive bound tells that the fast computation was really used. Without this check a
        // silent fall back to the literal sum would pass the comparisons below while testing
        // nothing.
        EXPECT_EQ(fast.RelativeBound > 0, expectFast)
            << name << ": the fast computation or the literal one";
        // Equal sizes are needed before both rasters are read with one index; a failure here
        // leaves the lambda at once.
        ASSERT_EQ(fast.Values.size(), literal.Values.size()) << name;
        // Failing cells are counted, so a bad raster gives one message rather than thousands. The
        // comparison is written as a negated <= so that a NaN also counts as outside.
        std::size_t outside = 0;
        for (std::size_t i = 0; i < fast.Values.size(); ++i)
            outside += !(std::fabs(fast.Values[i] - literal.Values[i]) <=
                         fast.RelativeBound * std::fabs(literal.Values[i]));
        EXPECT_EQ(outside, 0u) << name;
        // The values may differ within the bound, but bounds and classes may not differ at all:
        // where an approximate value could fall on either side of a bound, the fast computation
        // must still settle it as the literal sum does.
        EXPECT_EQ(fast.Bounds, literal.Bounds) << name;
        EXPECT_EQ(fast.Classes, literal.Classes) << name;
    });
}

TEST(PotentialCellsFast, ValuesWithinTheBoundBoundsAndClassesAsTheLiteralOnes)
{
    Random random(14);
    const ClassChoice choices[] = {
        {ClassMethod::Quantiles, 8, {}},
        {ClassMethod::EqualIntervals, 8, {}},
        {ClassMethod::Quantiles, 25, {}},
        {ClassMethod::EqualIntervals, 3, {}},
    };
    // The counter moves through the four choices as friction and clustering change. Spread scenes
    // land on the even entries and so use quantiles, while clustered ones land on the odd entries
    // and use equal intervals.
    int scenes = 0;
    for (const double friction : {2.0, 1.7, 0.1, 0.5, 3.0, 4.99, 0.001, 8.0, 16.0, 1e-5})
        for (const bool clustered : {false, true}) {
            const PotentialScene scene = RandomScene(random, clustered ? 3000 : 400, 4, clustered);
            ExpectAsTheLiteral(scene, PowerLaw(friction), choices[scenes++ % 4],
                               "friction " + std::to_string(friction) +
                                   (clustered ? " clustered" : " spread"));
        }
}

TEST(PotentialCellsFast, ExponentialAndParetoAtSpansAndBetas)
{
    Random random(16);
    int scenes = 0;
    for (const DecayKind kind : {DecayKind::Exponential, DecayKind::Pareto})
        for (const double spanShare : {0.01, 0.1, 1.0})
            for (const double beta : {0.25, 0.5, 1.0, 2.0, 3.0, 7.5}) {
                // Clustering alternates every scene and the class method repeats every three, so
                // six scenes in a row cover each pairing of the two.
                const bool clustered = scenes % 2 == 1;
                const PotentialScene scene =
                    RandomScene(random, clustered ? 1500 : 300, 4, clustered);
                // The scenes' scales run from 0.01 to 400 map units per pixel, so the span is set
                // as a share of the frame's width. A fixed length could be far below one cell in
                // one scene and far beyond the frame in another.
                const double span =
                    spanShare * (scene.Grid.SampleX(scene.Grid.Columns) - scene.Grid.SampleX(1));
                const ClassChoice choice{scenes++ % 3 == 0 ? ClassMethod::EqualIntervals
                                                           : ClassMethod::Quantiles,
                                         8,
                                         {}};
                ExpectAsTheLiteral(scene, Interaction{kind, 2.0, span, beta}, choice,
                                   std::string(kind == DecayKind::Pareto ? "Pareto"
                                                                         : "exponential") +
                                       " span " + std::to_string(spanShare) +
                                       " of the frame, beta " + std::to_string(beta));
            }
}

// The benchmark's clustered study, smaller: a deeper tree whose far nodes
// count as their masses at their centres under both functions.
TEST(PotentialCellsFast, ExponentialAndParetoOverManyClusteredUnits)
{
    const ClusteredStudy study = MakeClusteredStudy(6000, 44);
    PotentialScene scene;
    scene.Grid = MakeCellGrid(400, 400, 5, 0, 0, 1);
    for (std::size_t k = 0; k < study.X.size(); ++k)
        scene.Add(study.X[k], study.Y[k], study.Mass[k]);
    const std::pair<std::string, Interaction> cases[] = {
        {"exponential s=40 beta=2", {DecayKind::Exponential, 2.0, 40, 2}},
        {"exponential s=4 beta=0.5", {DecayKind::Exponential, 2.0, 4, 0.5}},
        {"Pareto s=20 beta=3", {DecayKind::Pareto, 2.0, 20, 3}},
        {"Pareto s=100 beta=1", {DecayKind::Pareto, 2.0, 100, 1}},
    };
    for (const auto& [name, interaction] : cases)
        ExpectAsTheLiteral(scene, interaction, {ClassMethod::Quantiles, 8, {}}, name);
}

TEST(PotentialCellsFast, UsersBreaksOneUnitNegativeMassesAndEveryCellOnAUnit)
{
    Random random(15);
    PotentialScene spread = RandomScene(random, 300, 4, false);
    // The middle break is the literal value of one cell, which therefore lies exactly on a bound
    // and belongs to the class below. An approximate value cannot decide this, so the cell tests
    // how ties are settled.
    const double middle =
        PotentialAt(spread.Units(), PowerLaw(2), spread.Grid.SampleX(spread.Grid.Columns / 2),
                    spread.Grid.SampleY(spread.Grid.Rows / 2));
    ExpectAsTheLiteral(spread, PowerLaw(2),
                       {ClassMethod::UserBreaks, 8, {middle / 2, middle, middle * 2}},
                       "user's breaks about a cell's value");

    PotentialScene one = RandomScene(random, 0, 4, false);
    // With a count of 0 the scene holds just its three sample-point units and the massless one.
    // Cutting to one keeps the unit on cell (1, 1).
    one.X.resize(1), one.Y.resize(1), one.Mass.resize(1);
    ExpectAsTheLiteral(one, PowerLaw(1.7), {ClassMethod::Quantiles, 8, {}},
                       "one unit on a sample point");

    PotentialScene signs = RandomScene(random, 200, 4, false);
    // With mixed signs the terms can cancel, and an error that is small beside each term may be
    // large beside the sum. No relative bound can then be promised, so the literal computation is
    // expected, as the false argument says.
    signs.Mass[7] = -signs.Mass[7];
    ExpectAsTheLiteral(signs, PowerLaw(2), {ClassMethod::EqualIntervals, 8, {}}, "a negative mass",
                       false);

    // A unit on every sample point: no cell counts for the bounds.
    PotentialScene full;
    full.Grid = MakeCellGrid(40, 40, 8, 0, 0, 1);
    for (int c = 1; c <= full.Grid.Columns; ++c)
        for (int r = 1; r <= full.Grid.Rows; ++r)
            full.Add(full.Grid.SampleX(c), full.Grid.SampleY(r), c + r);
    ExpectAsTheLiteral(full, PowerLaw(2), {ClassMethod::Quantiles, 8, {}}, "a unit on every cell",
                       false);
}

TEST(PotentialCellsFast, PowersBeyondTheTablesRangeSumEveryUnitAtEveryCell)
{
    // A frame of 2^62 map units at friction 16: (d^2)^-8 leaves the range of
    // the tiles' power table, so every cell takes the fast terms of all the
    // units; masses near 2^105 keep the attractions within the fast range.
    Random random(16);
    PotentialScene scene;
    // At 2^54 map units per pixel, 200 pixels span about 2^61.6. A mass of 2^105 at distance 2^60
    // attracts with 2^(105 - 960) = 2^-855, which is still a normal double.
    scene.Grid = MakeCellGrid(200, 200, 8, 0, 0, 0x1p54);
    const CellGrid& g = scene.Grid;
    for (int k = 0; k < 300; ++k)
        scene.Add(Uniform(random, g.SampleX(1), g.SampleX(g.Columns)),
                  Uniform(random, g.SampleY(g.Rows), g.SampleY(1)),
                  std::exp2(Uniform(random, 100, 110)));
    ExpectAsTheLiteral(scene, PowerLaw(16.0), {ClassMethod::Quantiles, 8, {}},
                       "friction 16 on a frame of 2^62");
}

TEST(PotentialCellsFast, ClusteredStudyOfThousandsOfUnitsOnTheDefaultFrame)
{
    const ClusteredStudy study = MakeClusteredStudy(6000, 6000);
    PotentialScene scene;
    scene.Grid = MakeCellGrid(400, 400, 8, 0, 0, 1);
    scene.X = study.X, scene.Y = study.Y, scene.Mass = study.Mass;
    for (const double friction : {2.0, 1.3})
        ExpectAsTheLiteral(scene, PowerLaw(friction), {ClassMethod::Quantiles, 8, {}},
                           "friction " + std::to_string(friction));
}

}  // namespace

namespace {

// An independent computation of the potential and its classes, written
// from their definitions in extended precision: Mass x f(d) with f(d) =
// d^-b (a unit on the point counting 1e16), exp(-alpha d^beta) with alpha =
// ln 2 / s^beta, or (1 + alpha d)^-beta with alpha = (2^(1/beta) - 1) / s;
// quantile bounds at the values of rank ceil(i n / N).

struct IndependentUnits {
    // Entry j of the three vectors describes one unit.
    std::vector<long double> X, Y, Mass;
};

/**
 * The potential at (x, y); sensitivity: the largest |d f'(d) / f(d)| of its
 * terms, by which the program's rounding of each distance to a double (u
 * relative) moves a term, relative.
 */
long double IndependentPotential(const IndependentUnits& units, const Interaction& f, long double x,
                                 long double y, long double& sensitivity)
{
    long double sum = 0;
    // The output is cleared first because the exponential and Pareto branches build a running
    // maximum on it.
    sensitivity = 0;
    for (std::size_t j = 0; j < units.X.size(); ++j) {
        const long double d = std::hypot(units.X[j] - x, units.Y[j] - y);
        const long double beta = f.Beta;
        if (f.Kind == DecayKind::Power) {
            // The test for distance 0 comes before the division, and the mass plays no part in
            // that term.
            sum +=
                d == 0 ? 1e16L : units.Mass[j] / std::pow(d, static_cast<long double>(f.Friction));
            // For d^-b the quantity |d f'(d) / f(d)| is b at any distance, so a plain assignment
            // serves where the other functions need a maximum.
            sensitivity = f.Friction;
        } else if (f.Kind == DecayKind::Exponential) {
            const long double alpha =
                std::log(2.0L) / std::pow(static_cast<long double>(f.Span), beta);
            sum += units.Mass[j] * std::exp(-alpha * std::pow(d, beta));
            // For the exponential the sensitivity grows with distance: with span 5 and beta 2, a
            // unit at distance 10 has 2 x 4 ln 2, about 5.5. For Pareto it stays below beta.
            sensitivity = std::max(sensitivity, beta * alpha * std::pow(d, beta));
        } else {
            const long double alpha = (std::pow(2.0L, 1.0L / beta) - 1) / f.Span;
            sum += units.Mass[j] * std::pow(1 + alpha * d, -beta);
            sensitivity = std::max(sensitivity, beta * alpha * d / (1 + alpha * d));
        }
    }
    return sum;
}

/** Classes 1..n of the values: bounds at ranks ceil(i n / N) of the values that count, a value on a bound below it. */
std::vector<int> IndependentClasses(const std::vector<long double>& values,
                                    const std::vector<bool>& counts, int classCount)
{
    // Cells that do not count are kept out of the ranks, yet they still receive a class below. At
    // least one value must count, since the bounds are read from this list.
    std::vector<long double> sorted;
    for (std::size_t i = 0; i < values.size(); ++i)
        if (counts[i])
            sorted.push_back(values[i]);
    std::sort(sorted.begin(), sorted.end());
    const std::size_t n = sorted.size();
    std::vector<int> classes;
    for (const long double value : values) {
        int c = 1;
        // The integer division rounds up, and the final - 1 turns a rank into an index: for n = 10
        // and 4 classes, c = 1 gives 13 / 4 = 3, the third value. The strict > leaves a value on a
        // bound in the lower class, and the limit on c puts values above the last bound in the top
        // class.
        while (c < classCount && value > sorted[(c * n + classCount - 1) / classCount - 1])
            ++c;
        classes.push_back(c);
    }
    return classes;
}

/** Units from a tab-separated table with a header line and columns X, Y and the mass at these positions. */
IndependentUnits ReadTable(const std::string& path, int xColumn, int yColumn, int massColumn)
{
    IndependentUnits units;
    std::ifstream file(path);
    std::string line;
    // The header is read and dropped. If the file cannot be opened no line is read and the table
    // comes back empty, so callers should check its size.
    std::getline(file, line);
    while (std::getline(file, line)) {
        std::vector<std::string> fields;
        std::stringstream split(line);
        for (std::string field; std::getline(split, field, '\t');)
            fields.push_back(field);
        // Column positions count from 0. Each line needs enough fields to reach them, and a field
        // that does not start with a number makes stold throw.
        units.X.push_back(std::stold(fields[xColumn]));
        units.Y.push_back(std::stold(fields[yColumn]));
        units.Mass.push_back(std::stold(fields[massColumn]));
    }
    return units;
}

/**
 * The program's potential (PotentialCells) against the independent one
 * on a grid over the units' extent: values within the stated bound, plus
 * the literal sums' own roundings (n u); the same quantile class for
 * every cell.
 */
void ExpectTheIndependentPotential(const IndependentUnits& table, int areaPixels,
                                   const Interaction& interaction, const std::string& name)
{
    // The program takes doubles, while the independent sum keeps the table's extended values.
    std::vector<double> x(table.X.begin(), table.X.end()), y(table.Y.begin(), table.Y.end()),
        mass(table.Mass.begin(), table.Mass.end());
    const auto [x0, x1] = std::minmax_element(x.begin(), x.end());
    const auto [y0, y1] = std::minmax_element(y.begin(), y.end());
    // The longer side of the extent is fitted to 400 pixels, so the same grid settings suit a
    // table in any map unit.
    const double invScale = std::max(*x1 - *x0, *y1 - *y0) / 400;
    const CellGrid grid = MakeCellGrid(400, 400, areaPixels, *x0, *y0, invScale);
    const AttractingUnits units(x.data(), y.data(), mass.data(), static_cast<int>(x.size()));
    const PotentialRaster raster =
        PotentialCells(grid, units, interaction, {ClassMethod::Quantiles, 8, {}});
    std::vector<long double> independent, sensitivity;
    std::vector<bool> counts;
    for (int c = 1; c <= grid.Columns; ++c)
        for (int r = 1; r <= grid.Rows; ++r) {
            const long double px = grid.SampleX(c), py = grid.SampleY(r);
            long double cellSensitivity;
            independent.push_back(
                IndependentPotential(table, interaction, px, py, cellSensitivity));
            sensitivity.push_back(cellSensitivity);
            bool onUnit = false;
            for (std::size_t j = 0; j < x.size(); ++j)
                onUnit = onUnit || (x[j] == px && y[j] == py);
            // This repeats the program's rule for the bounds: under the power law a cell on a unit
            // is left out of the ranks. Otherwise the quantile classes could not agree.
            counts.push_back(!(onUnit && interaction.IsPower()));
        }
    // Beyond the fast sum's bound, the literal sums' roundings (n u) and the
    // distances' (each term within u times its sensitivity); terms below the
    // doubles' range round to 0 or to subnormals, 2^-1075 each at most.
    const long double subnormal = x.size() * 0x1p-1075L;
    double largest = 0;
    for (std::size_t i = 0; i < independent.size(); ++i) {
        const long double difference = std::fabs(raster.Values[i] - independent[i]);
        // With 200 units the 4n part is 800 x 2^-53, about 9e-14. It matters when the raster is
        // literal and its stated bound is 0.
        const long double tolerance =
            raster.RelativeBound + (4 * x.size() + 2 * sensitivity[i]) * 0x1p-53L;
        EXPECT_LE(difference, tolerance * independent[i] + 2 * subnormal) << name << " cell " << i;
        // Values so small that the absolute allowance outweighs the relative one are left out of
        // the recorded figure, since a lost subnormal would pass for a large relative error.
        if (independent[i] > subnormal / tolerance)
            largest = std::max(largest, static_cast<double>(difference / independent[i]));
    }
    // A stream prints a small number such as 4e-14 in scientific form, where std::to_string would
    // show 0.000000.
    std::ostringstream agreement;
    agreement << largest;
    ::testing::Test::RecordProperty(name, agreement.str());
    const std::vector<int> classes = IndependentClasses(independent, counts, 8);
    EXPECT_TRUE(
        std::equal(classes.begin(), classes.end(), raster.Classes.begin(), raster.Classes.end()))
        << name;
}

TEST(PotentialIndependently, FranceAtSeveralSpansAndBetas)
{
    const IndependentUnits france = ReadTable("../data/france-200.txt", 2, 3, 4);
    // Stops here if the table was not found or is incomplete; the path depends on the directory
    // the tests run from.
    ASSERT_EQ(france.X.size(), 200u);
    std::vector<std::pair<std::string, Interaction>> cases;
    for (const double friction : {1.0, 2.0, 3.0})
        cases.emplace_back("power " + std::to_string(friction), PowerLaw(friction));
    for (const DecayKind kind : {DecayKind::Exponential, DecayKind::Pareto})
        for (const double span : {20e3, 100e3, 500e3})
            for (const double beta : {0.5, 1.0, 2.0, 3.0})
                cases.emplace_back((kind == DecayKind::Pareto ? "Pareto s=" : "exponential s=") +
                                       std::to_string(span) + " beta=" + std::to_string(beta),
                                   Interaction{kind, 2.0, span, beta});
    for (const auto& [name, interaction] : cases)
        ExpectTheIndependentPotential(france, 8, interaction, name);
}

TEST(PotentialIndependently, AGeneratedTableOfTwoThousandClusteredPlaces)
{
    // Cells of 16 pixels instead of 8 cut their number to about a quarter, which matters because
    // the independent sum visits each of the 2000 units at each cell.
    const ClusteredStudy study = MakeClusteredStudy(2000, 404);
    IndependentUnits table;
    table.X.assign(study.X.begin(), study.X.end());
    table.Y.assign(study.Y.begin(), study.Y.end());
    table.Mass.assign(study.Mass.begin(), study.Mass.end());
    const std::pair<std::string, Interaction> cases[] = {
        {"power 2", PowerLaw(2)},
        {"power 1.5", PowerLaw(1.5)},
        {"exponential s=10 beta=2", {DecayKind::Exponential, 2, 10, 2}},
        {"exponential s=40 beta=0.5", {DecayKind::Exponential, 2, 40, 0.5}},
        {"Pareto s=10 beta=3", {DecayKind::Pareto, 2, 10, 3}},
        {"Pareto s=100 beta=1", {DecayKind::Pareto, 2, 100, 1}},
    };
    for (const auto& [name, interaction] : cases)
        ExpectTheIndependentPotential(table, 16, interaction, name);
}

}  // namespace
