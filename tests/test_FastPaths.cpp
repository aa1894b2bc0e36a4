// The fast raster and the fast attachment against the literal computation:
// on many random studies, including the ones built to sit on the edges of
// their error bounds, the same cells, the same Dominant and the same errors.

#include "model/Attachment.h"
#include "model/FastPaths.h"
#include "model/InfluenceRaster.h"
#include "model/PowerTable.h"
#include "model/Study.h"
#include "model/util_vorla.h"
#include "platform/Errors.h"

#include "../bench/ClusteredStudy.h"
#include "FastPathTesting.h"
#include "ErrorTesting.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <numbers>
#include <numeric>
#include <ostream>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <variant>
#include <vector>

namespace {

/** A set of units and the raster they are drawn on. */
struct Scene : TestUnits {
    CellGrid Grid;

    AttractingUnits Units() const { return {X, Y, Mass, Count}; }
};

using Random = std::mt19937_64;

double Uniform(Random& random, double low, double high)
{
    return std::uniform_real_distribution<double>(low, high)(random);
}

int UniformInt(Random& random, int low, int high)
{
    return std::uniform_int_distribution<int>(low, high)(random);
}

double SomeMass(Random& random)
{
    return std::exp(Uniform(random, 0, 12));
}

/** A frame like the program's: an odd extent, cells of 16 pixels. */
CellGrid OddFrame(Random& random)
{
    return MakeCellGrid(UniformInt(random, 150, 400), UniformInt(random, 150, 400), 16,
                        Uniform(random, -1e6, 1e6), Uniform(random, -1e6, 1e6),
                        Uniform(random, 0.01, 400));
}

/** Integer sample points (8c - 4, 164 - 8r): units on integers tie exactly. */
CellGrid IntegerFrame()
{
    return MakeCellGrid(200, 160, 8, 0, 0, 1);
}

void SpreadUnits(Scene& scene, Random& random, int count, const std::function<double()>& mass)
{
    const CellGrid& g = scene.Grid;
    for (int k = 0; k < count; ++k)
        scene.Add(Uniform(random, g.SampleX(1), g.SampleX(g.Columns)),
                  Uniform(random, g.SampleY(g.Rows), g.SampleY(1)), mass());
}

/** The literal attraction of unit k at cell (c, r), rounded to a double as the raster does. */
double LiteralAttraction(const Scene& scene, int k, int c, int r, double friction)
{
    const double d = Dist(scene.X[k], scene.Y[k], scene.Grid.SampleX(c), scene.Grid.SampleY(r));
    return d == 0 ? 1e16 : static_cast<double>(Attraction(scene.Mass[k], friction, d));
}

struct SceneKind {
    const char* name;
    std::function<void(Scene&, Random&, double friction)> build;
};

const SceneKind SceneKinds[] = {
    {"PositiveMasses",
     [](Scene& s, Random& random, double) {
         s.Grid = OddFrame(random);
         SpreadUnits(s, random, UniformInt(random, 1, 40), [&] { return SomeMass(random); });
     }},
    {"MassesOfBothSigns",
     [](Scene& s, Random& random, double) {
         s.Grid = OddFrame(random);
         SpreadUnits(s, random, UniformInt(random, 1, 40), [&] {
             const int kind = UniformInt(random, 0, 4);
             return kind == 0 ? 0.0 : kind == 1 ? -SomeMass(random) : SomeMass(random);
         });
     }},
    {"UnitsOnSamplePoints",
     [](Scene& s, Random& random, double) {
         s.Grid = OddFrame(random);
         for (int k = UniformInt(random, 1, 30); k > 0; --k) {
             const int c = UniformInt(random, 1, s.Grid.Columns);
             const int r = UniformInt(random, 1, s.Grid.Rows);
             s.Add(s.Grid.SampleX(c), s.Grid.SampleY(r),
                   UniformInt(random, 0, 3) == 0 ? 0.0 : SomeMass(random));
         }
         SpreadUnits(s, random, UniformInt(random, 0, 10), [&] { return SomeMass(random); });
     }},
    {"RepeatedPlaces",
     [](Scene& s, Random& random, double) {
         s.Grid = OddFrame(random);
         SpreadUnits(s, random, UniformInt(random, 1, 20), [&] { return SomeMass(random); });
         for (int k = UniformInt(random, 1, 10); k > 0; --k) {
             const int twin = UniformInt(random, 1, s.Count);
             const int kind = UniformInt(random, 0, 3);
             s.Add(s.X[twin], s.Y[twin],
                   kind == 0   ? s.Mass[twin]
                   : kind == 1 ? 0.0
                   : kind == 2 ? -s.Mass[twin]
                               : SomeMass(random));
         }
     }},
    {"TiesOnIntegers",
     [](Scene& s, Random& random, double) {
         // Small integer places and masses 1, 2 or 4: many exactly equal distances and attractions.
         s.Grid = IntegerFrame();
         const double masses[] = {1, 1, 2, 4};
         for (int k = UniformInt(random, 2, 40); k > 0; --k)
             s.Add(4 * UniformInt(random, 0, 50), 4 * UniformInt(random, -1, 41),
                   masses[UniformInt(random, 0, 3)]);
     }},
    {"SharesOnClassBoundaries",
     [](Scene& s, Random& random, double) {
         // Around a sample point, units at equal distances with masses in ratios that give
         // shares of exactly 1/4, 1/2 or 3/4 there: (1,1,1,1), (1,1), (3,1).
         s.Grid = IntegerFrame();
         const double sets[][4] = {{1, 1, 1, 1}, {1, 1, 0, 0}, {3, 1, 0, 0}, {2, 1, 1, 0}};
         for (int group = UniformInt(random, 1, 6); group > 0; --group) {
             const double cx = 8 * UniformInt(random, 1, 25) - 4;
             const double cy = 164 - 8 * UniformInt(random, 1, 20);
             const double d = UniformInt(random, 1, 12);
             const double offsets[4][2] = {{d, 0}, {-d, 0}, {0, d}, {0, -d}};
             const double scale = UniformInt(random, 1, 9);
             const auto& set = sets[UniformInt(random, 0, 3)];
             for (int k = 0; k < 4; ++k)
                 if (set[k] != 0)
                     s.Add(cx + offsets[k][0], cy + offsets[k][1], scale * set[k]);
         }
     }},
    {"ThresholdAtAnAttraction",
     [](Scene& s, Random& random, double friction) {
         // The threshold is the literal attraction of one unit at one cell.
         s.Grid = OddFrame(random);
         SpreadUnits(s, random, UniformInt(random, 1, 30), [&] { return SomeMass(random); });
         const int k = UniformInt(random, 1, s.Count);
         const double a = LiteralAttraction(s, k, UniformInt(random, 1, s.Grid.Columns),
                                            UniformInt(random, 1, s.Grid.Rows), friction);
         s.MinAttraction = a > 0 && std::isfinite(a) ? a : 0.0;
     }},
    {"NegativeThreshold",
     [](Scene& s, Random& random, double) {
         // Below every attraction, 0 included: the greatest wins wherever it is positive.
         s.Grid = OddFrame(random);
         SpreadUnits(s, random, UniformInt(random, 1, 30), [&] {
             return UniformInt(random, 0, 3) == 0 ? -SomeMass(random) : SomeMass(random);
         });
         s.MinAttraction = -Uniform(random, 0, 10);
     }},
    {"CancellingMasses",
     [](Scene& s, Random& random, double) {
         // Opposite masses at the same places: every Huff sum is exactly 0.
         s.Grid = OddFrame(random);
         SpreadUnits(s, random, UniformInt(random, 1, 10), [&] { return SomeMass(random); });
         for (int k = s.Count; k > 0; --k)
             s.Add(s.X[k], s.Y[k], -s.Mass[k]);
     }},
    {"OverflowNearAUnit",
     [](Scene& s, Random& random, double) {
         // A huge mass a hair away from a sample point: its attraction leaves the double range.
         s.Grid = IntegerFrame();
         SpreadUnits(s, random, UniformInt(random, 0, 10), [&] { return SomeMass(random); });
         const double x = 8 * UniformInt(random, 1, 25) - 4;
         s.Add(x + 1e-9, 164 - 8 * UniformInt(random, 1, 20), UniformInt(random, 0, 1) ? 1e300 : -1e300);
     }},
    {"ManyUnits",
     [](Scene& s, Random& random, double) {
         // Several blocks and chunks of units, masses of both signs, often equal.
         s.Grid = OddFrame(random);
         SpreadUnits(s, random, UniformInt(random, 60, 200), [&] {
             const double mass = std::round(SomeMass(random) / 1000);
             return UniformInt(random, 0, 5) == 0 ? -mass : mass;
         });
     }},
    {"TownsAmongVillages",
     [](Scene& s, Random& random, double) {
         // Enough positive masses for the tree of the units at every friction: clusters of
         // villages and a few towns heavier than whole clusters, whose groups hold the
         // greatest attraction of cells far from them.
         s.Grid = OddFrame(random);
         const CellGrid& g = s.Grid;
         for (int cluster = UniformInt(random, 3, 8); cluster > 0; --cluster) {
             const double cx = Uniform(random, g.SampleX(1), g.SampleX(g.Columns));
             const double cy = Uniform(random, g.SampleY(g.Rows), g.SampleY(1));
             const double spread = Uniform(random, 0.01, 0.1) * (g.SampleX(g.Columns) - g.SampleX(1));
             for (int k = UniformInt(random, 40, 80); k > 0; --k)
                 s.Add(cx + spread * Uniform(random, -1, 1), cy + spread * Uniform(random, -1, 1),
                       std::round(Uniform(random, 1, 100)));
         }
         SpreadUnits(s, random, UniformInt(random, 1, 4), [&] { return std::exp(Uniform(random, 9, 16)); });
     }},
    {"ExtremeRanges",
     [](Scene& s, Random& random, double) {
         // Places and masses at the ends of the double range: outside the fast paths' bounds.
         s.Grid = MakeCellGrid(200, 160, 16, -1e160, -1e160, 1e157);
         SpreadUnits(s, random, UniformInt(random, 1, 10), [&] {
             return UniformInt(random, 0, 1) ? 1e-300 * SomeMass(random) : 1e300;
         });
     }},
};

const double Frictions[] = {1, 2, 0.5, 1.7, 0.1, 2.5, 3, 4.3, 5, 0.013, 0.001, 0, 20, 100};

/** The cells, or the error message, of one raster computation. */
template <typename Cell>
using Outcome = std::variant<std::vector<Cell>, std::string>;

template <typename Cell, typename Computation>
Outcome<Cell> Compute(Computation compute)
{
    try {
        return compute();
    } catch (const UserError& error) {
        return std::string(error.what());
    }
}

struct Case {
    const SceneKind* kind;
    double friction;
    int seed;
};

std::string Describe(const Case& c)
{
    return std::string(c.kind->name) + ", friction " + std::to_string(c.friction) + ", seed " +
           std::to_string(c.seed);
}

std::vector<Case> AllCases(int seeds)
{
    std::vector<Case> cases;
    for (const SceneKind& kind : SceneKinds)
        for (double friction : Frictions)
            for (int seed = 1; seed <= seeds; ++seed)
                cases.push_back({&kind, friction, seed});
    return cases;
}

std::unique_ptr<Scene> MakeScene(const Case& c)
{
    Random random(static_cast<std::uint64_t>(c.seed) * 7919 + static_cast<std::uint64_t>(c.friction * 1000));
    auto scene = std::make_unique<Scene>();
    c.kind->build(*scene, random, c.friction);
    return scene;
}

TEST(FastRaster, ReillyGivesTheLiteralCellsAndErrors)
{
    for (const Case& c : AllCases(10)) {
        const auto scene = MakeScene(c);
        const auto literal = Compute<int>([&] {
            return ReillyCellsReference(scene->Grid, scene->Units(), c.friction, scene->MinAttraction);
        });
        AtEveryLevel([&] {
            EXPECT_EQ(Compute<int>([&] {
                          return ReillyCells(scene->Grid, scene->Units(), c.friction, scene->MinAttraction);
                      }),
                      literal)
                << Describe(c);
        });
    }
}

TEST(FastRaster, HuffGivesTheLiteralClassesAndErrors)
{
    // The comparisons only prove something if the scenes do reach errors and
    // class boundaries: count what the literal computation meets.
    int divisionsByZero = 0, overflows = 0, boundaryShares = 0;
    for (const Case& c : AllCases(10)) {
        const auto scene = MakeScene(c);
        const auto literal = Compute<HuffClass>([&] {
            return HuffCellsReference(scene->Grid, scene->Units(), c.friction, scene->MinAttraction);
        });
        AtEveryLevel([&] {
            EXPECT_EQ(Compute<HuffClass>([&] {
                          return HuffCells(scene->Grid, scene->Units(), c.friction, scene->MinAttraction);
                      }),
                      literal)
                << Describe(c);
        });
        if (const auto* message = std::get_if<std::string>(&literal)) {
            divisionsByZero += *message == DivisionByZeroMessage;
            overflows += *message == OverflowMessage;
        } else if (std::string(c.kind->name) == "SharesOnClassBoundaries") {
            boundaryShares += std::count(std::get<0>(literal).begin(), std::get<0>(literal).end(), 3);
        }
    }
    EXPECT_GT(divisionsByZero, 0);
    EXPECT_GT(overflows, 0);
    EXPECT_GT(boundaryShares, 0);
}

TEST(FastRaster, HuffBeyondTheTableOfPowersGivesTheLiteralClasses)
{
    // At friction 16 a unit 2^-60 from the sample point (0, 0) puts squared
    // distances of 2^-121 in range, whose powers the tiles' table cannot
    // hold: Huff folds all the units instead.
    Random random(16);
    Scene scene;
    scene.Grid = MakeCellGrid(40, 40, 2, -1, -39, 1);
    SpreadUnits(scene, random, 60, [&] { return SomeMass(random); });
    scene.Add(0x1p-60, 0x1p-60, 1.0);
    const auto literal = HuffCellsReference(scene.Grid, scene.Units(), 16.0, 0.0);
    AtEveryLevel([&] { EXPECT_EQ(HuffCells(scene.Grid, scene.Units(), 16.0, 0.0), literal); });
}

TEST(FastRaster, HuffTilePowersStayWithinTheirStatedError)
{
    // Squared distances at both ends of every 1/128 of each exponent's
    // range, where the cubic's remainder is largest, and in the middle,
    // against powl: a remainder or a rounding left out of the stated error
    // shows at the ends, where the error reaches about half of it. The
    // bounds from the pair alone hold above and below the power
    // everywhere, the lowest and highest ends of each 1/128 the nearest.
    using Doubles = SimdVectors<2>::Double;
    using Integers = SimdVectors<2>::Integer;
    for (const double lambda : {0x1p-21, 0.25, 0.85, 1.5, 8.0}) {
        const std::optional<JoinedPowerTable> table = JoinedPowerTable::For(lambda, -40, 40, 0.0);
        ASSERT_TRUE(table);
        double worst = 0;
        for (const int k : {-40, -7, 0, 1, 40})
            for (int j = 0; j < 128; ++j)
                for (const double z : {1 + j / 128.0, 1 + (j + 0.5) / 128, std::nextafter(1 + (j + 1) / 128.0, 0.0)}) {
                    const Doubles d2 = Doubles{} + std::ldexp(z, k);
                    const double power = table->Power<Doubles, Integers>(d2)[0];
                    const long double exact = powl(static_cast<long double>(d2[0]), -static_cast<long double>(lambda));
                    worst = std::max(worst, static_cast<double>(fabsl(power / exact - 1)));
                    EXPECT_GE(table->Above(d2[0]), exact) << "lambda " << lambda << ", d2 " << d2[0];
                    EXPECT_LE(table->Below(d2[0]), exact) << "lambda " << lambda << ", d2 " << d2[0];
                }
        EXPECT_LE(worst, table->Error()) << "lambda " << lambda;
    }
}

TEST(FastRaster, ALargeRasterOnAllCoresGivesTheLiteralCells)
{
    // 201 x 201 cells and 100 units: enough work for Huff to share the columns among threads.
    Random random(42);
    auto scene = std::make_unique<Scene>();
    scene->Grid = MakeCellGrid(400, 400, 2, 0, 0, 1);
    SpreadUnits(*scene, random, 98, [&] { return UniformInt(random, 0, 9) ? SomeMass(random) : -SomeMass(random); });
    scene->Add(scene->Grid.SampleX(7), scene->Grid.SampleY(150), 1.0);  // on a sample point
    scene->Add(scene->Grid.SampleX(180), scene->Grid.SampleY(3), 0.0);
    for (double friction : {2.0, 1.7}) {
        const auto reilly = ReillyCellsReference(scene->Grid, scene->Units(), friction, 0.0);
        const auto huff = HuffCellsReference(scene->Grid, scene->Units(), friction, 0.0);
        AtEveryLevel([&] {
            EXPECT_EQ(ReillyCells(scene->Grid, scene->Units(), friction, 0.0), reilly)
                << "friction " << friction;
            EXPECT_EQ(HuffCells(scene->Grid, scene->Units(), friction, 0.0), huff)
                << "friction " << friction;
        });
    }
}

/** A clustered study of count units in the default 400 x 400 frame. */
struct ClusteredScene {
    ClusteredScene(int count, std::uint64_t seed) : Study(MakeClusteredStudy(count, seed)) {}
    AttractingUnits Units() const
    {
        return {Study.X.data(), Study.Y.data(), Study.Mass.data(), static_cast<int>(Study.X.size())};
    }
    ClusteredStudy Study;
};

TEST(FastRaster, ClusteredStudiesOfThousandsOfUnitsGiveTheLiteralCells)
{
    // Beyond 10,000 units the tree's leaves are larger: two frictions there.
    struct Case {
        int Count;
        std::vector<double> Frictions;
    };
    const CellGrid grid = MakeCellGrid(400, 400, 16, 0, 0, 1);
    for (const Case& c : {Case{400, {2.0, 1.7, 0.5, 3.0, 0.001}}, Case{3000, {2.0, 1.7, 0.5, 3.0, 0.001}},
                          Case{12000, {1.7, 0.5}}}) {
        const ClusteredScene scene(c.Count, c.Count);
        for (const double friction : c.Frictions) {
            const auto reilly = ReillyCellsReference(grid, scene.Units(), friction, 0.0);
            const auto huff = HuffCellsReference(grid, scene.Units(), friction, 0.0);
            AtEveryLevel([&] {
                EXPECT_EQ(ReillyCells(grid, scene.Units(), friction, 0.0), reilly)
                    << c.Count << " units, friction " << friction;
                EXPECT_EQ(HuffCells(grid, scene.Units(), friction, 0.0), huff)
                    << c.Count << " units, friction " << friction;
            });
        }
    }
}

TEST(FastRaster, HuffFarFromElongatedGroupsGivesTheLiteralClasses)
{
    // Lines of light units along the diagonals and the axes, each with a
    // heavy unit, far from most cells: the tiles bound the lines' groups
    // to their second order, which the lines' directions turn, and the
    // shares cross the class boundaries far from them.
    struct Line {
        double X0, Y0, X1, Y1, Heavy;
    };
    Scene scene;
    scene.Grid = MakeCellGrid(400, 400, 4, 0, 0, 1);
    for (const Line& line : {Line{40, 40, 90, 90, 300}, Line{300, 90, 350, 40, 200},
                             Line{150, 330, 230, 330, 150}, Line{330, 220, 330, 300, 100}}) {
        for (int k = 0; k < 150; ++k) {
            const double t = k / 149.0;
            scene.Add(line.X0 + t * (line.X1 - line.X0), line.Y0 + t * (line.Y1 - line.Y0), 1 + k % 3);
        }
        scene.Add((line.X0 + line.X1) / 2 + 0.3, (line.Y0 + line.Y1) / 2 + 0.7, line.Heavy);
    }
    for (const double friction : {2.0, 1.7, 3.0, 1.0}) {
        const auto literal = HuffCellsReference(scene.Grid, scene.Units(), friction, 0.0);
        AtEveryLevel([&] {
            EXPECT_EQ(HuffCells(scene.Grid, scene.Units(), friction, 0.0), literal) << "friction " << friction;
        });
    }
}

TEST(FastRaster, HuffFarHeavyUnitsGiveTheLiteralClasses)
{
    // A heavy unit among light ones in the middle, and rows of 8 units on
    // a ring about them, each along its radius with a heavy unit at either
    // end and light ones between: far from a row, its group's centre lies
    // in its middle and its inner heavy unit on its rim, on the line to
    // the cells within, where the greatest attraction passes from the
    // middle's heavy unit to the row's and the shares cross the class
    // boundaries. The bound on a group's greatest term over a box of cells
    // must hold at the box's nearest point to the heavy unit.
    Scene scene;
    scene.Grid = MakeCellGrid(400, 400, 4, 0, 0, 1);
    Random random(11);
    scene.Add(200, 200, 200);
    for (int k = 0; k < 100; ++k) {
        const double angle = Uniform(random, 0, 2 * std::numbers::pi), radius = Uniform(random, 0, 20);
        scene.Add(200 + radius * std::cos(angle), 200 + radius * std::sin(angle), 1.0);
    }
    for (int row = 0; row < 12; ++row) {
        const double angle = row * std::numbers::pi / 6 + 0.1, mass = Uniform(random, 100, 400);
        for (int k = 0; k < 8; ++k) {
            const double radius = 118 + 24 * k / 7.0;
            scene.Add(200 + radius * std::cos(angle), 200 + radius * std::sin(angle), k == 0 || k == 7 ? mass : 1.0);
        }
    }
    for (const double friction : {2.0, 1.7, 3.0}) {
        const auto literal = HuffCellsReference(scene.Grid, scene.Units(), friction, 0.0);
        AtEveryLevel([&] {
            EXPECT_EQ(HuffCells(scene.Grid, scene.Units(), friction, 0.0), literal) << "friction " << friction;
        });
    }
}

/** The grid of the one cell whose sample point is (x, y): InvScale 0 adds +0 or -0 to them. */
CellGrid OneCellAt(double x, double y)
{
    return MakeCellGrid(1, 1, 2, x, y, 0.0);
}

TEST(FastRaster, FiftyThousandClusteredUnitsGiveTheLiteralCellsOnASample)
{
    const CellGrid grid = MakeCellGrid(400, 400, 2, 0, 0, 1);
    const ClusteredScene scene(50000, 7);
    Random random(50000);
    for (const double friction : {2.0, 1.7, 0.001}) {
        AtEveryLevel([&] {
            const std::vector<int> reilly = ReillyCells(grid, scene.Units(), friction, 0.0);
            const std::vector<HuffClass> huff = HuffCells(grid, scene.Units(), friction, 0.0);
            for (int sample = 0; sample < 40; ++sample) {
                const int c = UniformInt(random, 1, grid.Columns), r = UniformInt(random, 1, grid.Rows);
                const CellGrid cell = OneCellAt(grid.SampleX(c), grid.SampleY(r));
                const std::size_t index = static_cast<std::size_t>(c - 1) * grid.Rows + (r - 1);
                EXPECT_EQ(reilly[index], ReillyCellsReference(cell, scene.Units(), friction, 0.0)[0])
                    << "cell " << c << ", " << r << ", friction " << friction;
                EXPECT_EQ(huff[index], HuffCellsReference(cell, scene.Units(), friction, 0.0)[0])
                    << "cell " << c << ", " << r << ", friction " << friction;
            }
        });
    }
}

TEST(ParallelFor, RunsEveryTaskAndRethrowsTheLowestTasksError)
{
    // Costly tasks, so that they run on all the threads there are.
    std::vector<int> runs(64, 0);
    const auto runTasks = [&] {
        ParallelFor(64, 1e7, [&](int task) {
            ++runs[task];
            if (task == 40)
                RaiseOverflow();
            if (task == 17)
                RaiseDivisionByZero();
        });
    };
    EXPECT_EQ(ErrorOf(runTasks), DivisionByZeroMessage);
    EXPECT_EQ(runs, std::vector<int>(64, 1));
}

TEST(ParallelFor, RunsOnThreadsKeptAliveWithinTheUsableCores)
{
    // Kernel thread ids are not reused soon: threads started per call would show new ones.
    std::mutex mutex;
    std::set<pid_t> threads;
    for (int call = 0; call < 20; ++call)
        ParallelFor(16, 1e7, [&](int) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            std::lock_guard lock(mutex);
            threads.insert(gettid());
        });
    EXPECT_LE(static_cast<int>(threads.size()), UsableCores());
    EXPECT_GT(threads.size(), UsableCores() > 1 ? 1u : 0u);
}

TEST(ParallelFor, InTheBackgroundRunsOnLowPriorityThreadsOfItsOwn)
{
    // A background job under way waits for a job of the window's thread: were the threads shared, it would wait in vain.
    const int callerPriority = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
    std::mutex mutex;
    std::set<pid_t> backgroundThreads, foregroundThreads;
    std::set<int> backgroundPriorities;
    std::promise<void> started, foregroundDone;
    bool foregroundRanMeanwhile = false;
    std::thread background([&] {
        RunInBackground();
        ParallelFor(16, 1e7, [&](int task) {
            {
                std::lock_guard lock(mutex);
                backgroundThreads.insert(gettid());
                backgroundPriorities.insert(getpriority(PRIO_PROCESS, static_cast<id_t>(gettid())));
            }
            if (task == 0) {
                started.set_value();
                foregroundRanMeanwhile = foregroundDone.get_future().wait_for(
                                             std::chrono::seconds(20)) == std::future_status::ready;
            }
        });
    });
    started.get_future().wait();
    ParallelFor(16, 1e7, [&](int) {
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        std::lock_guard lock(mutex);
        foregroundThreads.insert(gettid());
    });
    foregroundDone.set_value();
    background.join();

    EXPECT_TRUE(foregroundRanMeanwhile);
    EXPECT_EQ(backgroundPriorities, std::set<int>{std::max(BackgroundPriority, callerPriority)});
    for (pid_t thread : foregroundThreads)
        EXPECT_EQ(backgroundThreads.count(thread), 0u);
    EXPECT_EQ(getpriority(PRIO_PROCESS, static_cast<id_t>(gettid())), callerPriority);
}

TEST(ParallelFor, CountsTheCoresOfTheAffinity)
{
    cpu_set_t allowed, one;
    ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
    EXPECT_EQ(UsableCores(), CPU_COUNT(&allowed));
    CPU_ZERO(&one);
    for (int core = 0; core < CPU_SETSIZE; ++core)
        if (CPU_ISSET(core, &allowed)) {
            CPU_SET(core, &one);
            break;
        }
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    EXPECT_EQ(UsableCores(), 1);
    ASSERT_EQ(sched_setaffinity(0, sizeof allowed, &allowed), 0);
}

TEST(SelectNth, PlacesTheNthKeyAsASortWouldWithTheSmallerBeforeAndTheLargerAfter)
{
    struct Item {
        double Key;
        int Id;
    };
    std::mt19937 random(7);
    // Keys of every kind of order, and many ties, which take a pass of their own.
    const auto keys = [&](int count, int distinct) {
        std::vector<double> values(count);
        for (double& value : values)
            value = static_cast<double>(random() % distinct);
        return values;
    };
    std::vector<double> ascending(100), descending(100);
    std::iota(ascending.begin(), ascending.end(), 0.0);
    std::reverse_copy(ascending.begin(), ascending.end(), descending.begin());
    const std::vector<std::vector<double>> cases = {
        {5.0},         keys(9, 1000), keys(17, 1000000), keys(1000, 1000000), keys(1000, 3),
        keys(1000, 1), keys(257, 2),  ascending,         descending,
    };
    for (const std::vector<double>& values : cases)
        for (const std::size_t nth : {std::size_t{0}, values.size() / 2, values.size() - 1}) {
            std::vector<Item> items;
            for (const double value : values)
                items.push_back({value, static_cast<int>(items.size())});
            SelectNth(items.begin(), items.begin() + nth, items.end(), [](const Item& item) { return item.Key; });
            std::vector<double> sorted = values;
            std::sort(sorted.begin(), sorted.end());
            SCOPED_TRACE(testing::Message() << values.size() << " keys, nth " << nth);
            EXPECT_EQ(items[nth].Key, sorted[nth]);
            for (std::size_t i = 0; i < items.size(); ++i)
                EXPECT_TRUE(i < nth ? items[i].Key <= items[nth].Key : items[i].Key >= items[nth].Key) << i;
            std::vector<int> ids;
            for (const Item& item : items)
                ids.push_back(item.Id);
            std::sort(ids.begin(), ids.end());
            for (std::size_t i = 0; i < ids.size(); ++i)
                EXPECT_EQ(ids[i], static_cast<int>(i));  // each item once
        }
}

TEST(FastAttachment, GivesTheLiteralDominantAndErrors)
{
    int errors = 0;
    for (const Case& c : AllCases(30)) {
        auto scene = MakeScene(c);
        if (std::string(c.kind->name) == "ThresholdAtAnAttraction" && scene->Count >= 2) {
            // Here the threshold is a literal attraction between two units.
            const double a = static_cast<double>(Attraction(
                scene->Mass[1], c.friction,
                Dist(scene->X[2], scene->Y[2], scene->X[1], scene->Y[1])));
            scene->MinAttraction = std::isfinite(a) ? a : 0.0;
        }
        const Attached literal = RunAttachment(*scene, c.friction, AttachUnitsReference);
        AtEveryLevel([&] { EXPECT_EQ(RunAttachment(*scene, c.friction, AttachUnits), literal) << Describe(c); });
        errors += !literal.Error.empty();
    }
    EXPECT_GT(errors, 0);  // the repeated places do raise errors
}

TEST(FastAttachment, AttachesAsTheWorkedExamples)
{
    struct Example {
        const char* name;
        std::vector<std::array<double, 3>> units;  // x, y, mass
        double minAttraction;
        std::vector<int> dominant;
        std::string error;
    };
    const Example examples[] = {
        {"chain", {{0, 0, 100}, {10, 0, 50}, {12, 0, 10}}, 0, {1, 1, 2}, ""},
        {"threshold", {{0, 0, 100}, {10, 0, 50}, {12, 0, 10}}, 2, {1, 2, 2}, ""},
        {"tie to the lower number", {{0, 0, 50}, {10, 0, 50}, {5, 0, 10}}, 0, {1, 2, 1}, ""},
        {"same place, heavier", {{3, 3, 100}, {0, 0, 10}, {3, 3, 50}}, 0, {1, 1, -3}, DivisionByZeroMessage},
        {"same place, heavier mass 0", {{1, 1, 5}, {3, 3, 0}, {3, 3, -1}}, 0, {1, 1, -3}, InvalidOperationMessage},
        {"same place, equal masses", {{3, 3, 50}, {3, 3, 50}}, 0, {1, 2}, ""},
    };
    for (const Example& example : examples) {
        Scene scene;
        for (const auto& [x, y, mass] : example.units)
            scene.Add(x, y, mass);
        scene.MinAttraction = example.minAttraction;
        Attached expected{example.dominant, example.error};
        expected.Dominant.push_back(-(scene.Count + 1));
        EXPECT_EQ(RunAttachment(scene, 2, AttachUnits), expected) << example.name;
    }
}

}  // namespace
