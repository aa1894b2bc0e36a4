/*
 * Checks the power, distance and attraction routines at the limits of double and extended
 * precision, then the hierarchy that attaches units to heavier ones. The hierarchy fixture loads
 * places into the shared study, fills the outputs with recognisable old values, runs
 * BuildHierarchy and reads the outputs back, also after an error. Worked examples compare exact
 * results. Random studies are checked against a separate model, which predicts the first failing
 * unit or recomputes the levels from the attachments. Load has to come before each run, because it
 * both sets the input and restores the old values.
 */
#include "model/util_vorla.h"
#include "platform/Errors.h"

#include "ErrorTesting.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <numeric>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace {

// ---------------------------------------------------------------------------
// The numeric routines

struct PowerCase {
    const char* Name;
    // Exponent before base, the order in which PosPower takes its arguments.
    double Exponent;
    double Base;
    long double Expected;
};

TEST(PosPower, GivesTheExtendedPowerAndZeroForBasesNotAboveZero)
{
    const PowerCase cases[] = {
        {"NegativeBaseIsZeroNotTheSquare", 2, -3, 0},
        {"ZeroBaseIsZero", 2, 0, 0},
        {"ZeroBaseWithNegativeExponentIsZero", -1, 0, 0},
        {"NegativeZeroBaseIsZero", 2, -0.0, 0},
        {"ZeroExponent", 0, 7, 1},
        {"SquareRoot", 0.5, 4, 2},
        {"Square", 2, 10, 100},
        {"NegativeExponent", -2, 0.5, 4},
        {"SquareRootOfTwoToExtendedPrecision", 0.5, 2, sqrtl(2.0L)},
    };
    for (const PowerCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const long double power = PosPower(c.Exponent, c.Base);
        // A few units of the last place of the 64-bit significand: a power
        // formed in double precision would be a thousand times further off.
        EXPECT_LE(fabsl(power - c.Expected), 8 * LDBL_EPSILON * c.Expected);
        // Where 0 is expected the bound above is 0 too, so the result must be exactly zero. The
        // sign is tested apart because -0.0 compares equal to 0.
        EXPECT_FALSE(std::signbit(power));
    }
}

TEST(PosPower, PowerBeyondTheExtendedRangeOverflows)
{
    // The result would be 10 to the power 30000000, while the extended range ends near 10 to the
    // power 4932.
    EXPECT_EQ(ErrorOf([] { PosPower(1e5, 1e300); }), OverflowMessage);
}

struct DistCase {
    const char* Name;
    double X1, Y1, X2, Y2;
    double Expected;
    const char* Error;  // nullptr when the distance is a number
};

TEST(Dist, FormsTheDistanceInExtendedPrecision)
{
    // 3e200 squared is 9e400, too large for a double, and 3e-200 squared would vanish to 0 in one;
    // both fit the extended range, and the roots fit a double again. In the last case the distance
    // of 3e308 is a valid extended number, but the double result cannot hold it, so the error
    // comes from narrowing.
    const DistCase cases[] = {
        {"Pythagoras", 0, 0, 3, 4, 5, nullptr},
        {"EitherOrder", 3, 4, 0, 0, 5, nullptr},
        {"SamePlace", 1.5, -2, 1.5, -2, 0, nullptr},
        {"SquaresBeyondTheDoubleRange", 3e200, 0, 0, 4e200, 5e200, nullptr},
        {"SquaresBelowTheDoubleRange", 3e-200, 0, 0, 4e-200, 5e-200, nullptr},
        {"DistanceBeyondTheDoubleRange", -1.5e308, 0, 1.5e308, 0, 0, OverflowMessage},
    };
    for (const DistCase& c : cases) {
        SCOPED_TRACE(c.Name);
        double distance = 0;
        const std::optional<std::string> error = ErrorOf([&] { distance = Dist(c.X1, c.Y1, c.X2, c.Y2); });
        if (c.Error) {
            EXPECT_EQ(error, c.Error);
        } else {
            EXPECT_EQ(error, std::nullopt);
            EXPECT_DOUBLE_EQ(distance, c.Expected);
        }
    }
}

struct AttractionCase {
    const char* Name;
    double Mass, Friction, Distance;
    long double Expected;
    const char* Error;  // nullptr when the attraction is a number
};

TEST(Attraction, DividesTheMassByThePowerOfTheDistance)
{
    // The attraction is the mass over the distance raised to the friction: 50 / 2^2 = 12.5. At
    // distance 0 the power is 0, so a mass other than 0 divides by zero, while 0 / 0 is an invalid
    // operation. In the overflow case the power 1e-4800 can still be held in extended precision;
    // it is the quotient, 1e5108, that leaves the range.
    const AttractionCase cases[] = {
        {"Unit", 100, 2, 10, 1, nullptr},
        {"Near", 50, 2, 2, 12.5, nullptr},
        {"MassZero", 0, 2, 5, 0, nullptr},
        {"NegativeMass", -10, 2, 1, -10, nullptr},
        {"SamePlace", 100, 2, 0, 0, DivisionByZeroMessage},
        {"SamePlaceNegativeMass", -5, 2, 0, 0, DivisionByZeroMessage},
        {"SamePlaceMassZero", 0, 2, 0, 0, InvalidOperationMessage},
        {"QuotientBeyondTheExtendedRange", 1e308, 16, 1e-300, 0, OverflowMessage},
    };
    for (const AttractionCase& c : cases) {
        SCOPED_TRACE(c.Name);
        long double attraction = 0;
        const std::optional<std::string> error =
            ErrorOf([&] { attraction = Attraction(c.Mass, c.Friction, c.Distance); });
        if (c.Error) {
            EXPECT_EQ(error, c.Error);
        } else {
            EXPECT_EQ(error, std::nullopt);
            // The absolute value keeps the bound from turning negative for the expected -10. For
            // an expected 0 only an exact 0 passes.
            EXPECT_LE(fabsl(attraction - c.Expected), 8 * LDBL_EPSILON * fabsl(c.Expected));
        }
    }
}

// ---------------------------------------------------------------------------
// The hierarchy

struct Place {
    double X;
    double Y;
    double Mass;
};

// What the outputs hold before a run, so that entries left alone show.
constexpr int OldDominant = 77;
// No run here yields this level. Attachments rise strictly in mass and the random studies have 16
// possible masses, so levels stay at 16 or below.
constexpr int OldLevel = 55;
// A flag has no impossible value. True reveals only a write of false, which is what an attached
// unit would get.
constexpr bool OldIsPole = true;
constexpr int OldMaxLevel = 55;
constexpr int UnitsBeyond = 3;  // entries above UnitCount that a run must leave alone

/** The study holding the given units, every output entry at its old value. */
class HierarchyFixture : public ::testing::Test {
protected:
    void SetUp() override { ResetStudy(); }

    static void Load(const std::vector<Place>& places)
    {
        Study& study = TheStudy();
        // Units beyond the study, as a larger table before it leaves them.
        SetUnitCount(study, static_cast<int>(places.size()) + UnitsBeyond);
        // Set after the sizing, so the tables stay three entries longer than the count.
        // BuildHierarchy receives no count as an argument, and the checks hold it to this one
        // rather than to the table size.
        study.UnitCount = static_cast<int>(places.size());
        // The study's tables count units from 1, the vector of places from 0.
        for (int i = 1; i <= study.UnitCount; ++i) {
            study.XCoord[i] = places[i - 1].X;
            study.YCoord[i] = places[i - 1].Y;
            study.Mass[i] = places[i - 1].Mass;
        }
        // Runs to the table size, not to UnitCount, so that the surplus entries also hold old
        // values for the later check.
        for (int i = 1; i <= study.Dominant.Size(); ++i) {
            study.Dominant[i] = OldDominant;
            study.Level[i] = OldLevel;
            study.IsPole[i] = OldIsPole;
        }
        study.MaxLevel = OldMaxLevel;
    }

    /** Runs the hierarchy on the study and returns the error message, empty when none. */
    static std::string Build(double friction, double minAttraction)
    {
        Study& s = TheStudy();
        const std::optional<std::string> error = ErrorOf([&] {
            // The outputs are the study's own tables, not copies. Attachments made before an error
            // therefore remain readable after ErrorOf has caught it.
            BuildHierarchy(s.XCoord, s.YCoord, s.Mass, friction, minAttraction, s.Dominant,
                           s.Level, s.IsPole, s.MaxLevel);
        });
        return error.value_or("");
    }

    // Element i - 1 of the result belongs to unit i. Surplus entries are left out, so the vector
    // can be compared directly with an expected list.
    static std::vector<int> Dominants()
    {
        std::vector<int> values;
        for (int i = 1; i <= TheStudy().UnitCount; ++i)
            values.push_back(TheStudy().Dominant[i]);
        return values;
    }

    static std::vector<int> Levels()
    {
        std::vector<int> values;
        for (int i = 1; i <= TheStudy().UnitCount; ++i)
            values.push_back(TheStudy().Level[i]);
        return values;
    }

    /** IsPole, Level and MaxLevel as they were before the run. */
    static ::testing::AssertionResult PoleAndLevelsUntouched()
    {
        // Used after a failed run: an error while attaching must end the run before it writes a
        // flag, a level or MaxLevel.
        const Study& s = TheStudy();
        for (int i = 1; i <= s.UnitCount; ++i)
            if (s.IsPole[i] != OldIsPole || s.Level[i] != OldLevel)
                return ::testing::AssertionFailure() << "unit " << i << " changed";
        if (s.MaxLevel != OldMaxLevel)
            return ::testing::AssertionFailure() << "MaxLevel " << s.MaxLevel;
        return ::testing::AssertionSuccess();
    }

    /** Entries above UnitCount keep their old values. */
    static ::testing::AssertionResult EntriesAboveUnitCountUntouched()
    {
        const Study& s = TheStudy();
        for (int i = s.UnitCount + 1; i <= s.Dominant.Size(); ++i)
            if (s.Dominant[i] != OldDominant || s.Level[i] != OldLevel || s.IsPole[i] != OldIsPole)
                return ::testing::AssertionFailure() << "entry " << i << " changed";
        return ::testing::AssertionSuccess();
    }
};

struct HierarchyCase {
    const char* Name;
    std::vector<Place> Units;
    double MinAttraction;
    std::vector<int> Dominant;  // on an error: new below the failing unit, old from it on
    std::vector<int> Level;     // unused on an error
    int MaxLevel;               // unused on an error
    const char* Error;          // nullptr when the run completes
};

// Lies in the same namespace as the type, where GoogleTest finds it by argument-dependent lookup.
// A failing case is then shown by its name instead of a dump of its bytes.
void PrintTo(const HierarchyCase& c, std::ostream* out)
{
    *out << c.Name;
}

class HierarchyExample : public HierarchyFixture,
                         public ::testing::WithParamInterface<HierarchyCase> {};

TEST_P(HierarchyExample, AttachesAndRaisesLevels)
{
    const HierarchyCase& c = GetParam();
    Load(c.Units);

    // Friction is 2 in all worked examples, so an attraction can be checked by hand as mass
    // divided by the squared distance.
    const std::string error = Build(2.0, c.MinAttraction);

    // Compared on errors as well, because units are attached in number order and those before the
    // failing one keep their new dominant. With 50 at (10, 0), then 100 and 50 both at (0, 0),
    // units 1 and 2 both get dominant 2. Unit 3 then fails on 100 / 0, so it and unit 4 still hold
    // the old 77.
    EXPECT_EQ(Dominants(), c.Dominant);
    if (c.Error) {
        EXPECT_EQ(error, c.Error);
        EXPECT_TRUE(PoleAndLevelsUntouched());
    } else {
        EXPECT_EQ(error, "");
        // A pole is a unit that is its own dominant, so the flags follow from the expected
        // dominants and need no list of their own.
        for (int i = 1; i <= TheStudy().UnitCount; ++i)
            EXPECT_EQ(TheStudy().IsPole[i], c.Dominant[i - 1] == i) << "unit " << i;
        EXPECT_EQ(Levels(), c.Level);
        EXPECT_EQ(TheStudy().MaxLevel, c.MaxLevel);
    }
    EXPECT_TRUE(EntriesAboveUnitCountUntouched());
}

// Unit 2 is drawn to unit 1 with 100 / 10^2 = 1. Unit 3 is drawn to unit 1 with 100 / 144, about
// 0.69, and to unit 2 with 50 / 2^2 = 12.5, so it goes to unit 2. Levels rise along the chain to
// 1, 2 and 3. With a threshold of 2 the attraction of 1 is too weak, unit 2 becomes a pole, and
// only unit 3 stays attached.
const std::vector<Place> Chain = {{0, 0, 100}, {10, 0, 50}, {12, 0, 10}};

// In the tie, unit 3 feels 50 / 5^2 = 2 from both sides and takes the lower number. In the uneven
// branches, unit 1 is reached from unit 2 at level 1 and from unit 3 at level 2, and the deeper
// branch makes it 3. MaxLevel is 2 even when nothing is attached or there are no units. Units of
// equal mass at one place never try each other, so they cause no division. Masses of 0 or less
// attract nobody, even when the threshold is negative.
INSTANTIATE_TEST_SUITE_P(
    WorkedExamples, HierarchyExample,
    ::testing::Values(
        HierarchyCase{"Chain", Chain, 0, {1, 1, 2}, {3, 2, 1}, 3, nullptr},
        HierarchyCase{"ReversedChain",
                      {{12, 0, 10}, {10, 0, 50}, {0, 0, 100}},
                      0,
                      {2, 3, 3},
                      {1, 2, 3},
                      3,
                      nullptr},
        HierarchyCase{"ThresholdMakesAPole", Chain, 2, {1, 2, 2}, {1, 2, 1}, 2, nullptr},
        HierarchyCase{"ThresholdAboveEveryAttraction", Chain, 1000, {1, 2, 3}, {1, 1, 1}, 2,
                      nullptr},
        HierarchyCase{"TieGoesToTheLowerNumber",
                      {{0, 0, 50}, {10, 0, 50}, {5, 0, 10}},
                      0,
                      {1, 2, 1},
                      {2, 1, 1},
                      2,
                      nullptr},
        HierarchyCase{"HeaviestUnitsTiedArePoles",
                      {{0, 0, 100}, {1, 0, 100}, {1000, 0, 1}},
                      0,
                      {1, 2, 2},
                      {1, 2, 1},
                      2,
                      nullptr},
        HierarchyCase{"BranchesOfUnevenDepth",
                      {{0, 0, 100}, {-1, 0, 10}, {10, 0, 50}, {11, 0, 5}},
                      0,
                      {1, 1, 1, 3},
                      {3, 1, 2, 1},
                      3,
                      nullptr},
        HierarchyCase{"SingleUnit", {{4, 2, 9}}, 0, {1}, {1}, 2, nullptr},
        HierarchyCase{"NoUnits", {}, 0, {}, {}, 2, nullptr},
        HierarchyCase{"SamePlaceEqualMasses", {{0, 0, 50}, {0, 0, 50}}, 0, {1, 2}, {1, 1}, 2,
                      nullptr},
        HierarchyCase{"SamePlaceEqualMassesUnderAHeavierUnit",
                      {{0, 0, 50}, {0, 0, 50}, {3, 4, 100}},
                      0,
                      {3, 3, 3},
                      {1, 1, 2},
                      2,
                      nullptr},
        HierarchyCase{"MassZeroNeverAttractsButIsAttached",
                      {{0, 0, 0}, {1, 0, -10}, {100, 0, 5}},
                      0,
                      {3, 3, 3},
                      {1, 1, 2},
                      2,
                      nullptr},
        HierarchyCase{"MassesNotAboveZeroNeverAttractEvenUnderANegativeThreshold",
                      {{0, 0, 0}, {1, 0, -10}, {2, 0, -20}},
                      -1,
                      {1, 2, 3},
                      {1, 1, 1},
                      2,
                      nullptr},
        HierarchyCase{"SamePlaceDifferentMassesDividesByZero",
                      {{10, 0, 50}, {0, 0, 100}, {0, 0, 50}, {20, 0, 1}},
                      0,
                      {2, 2, OldDominant, OldDominant},
                      {},
                      0,
                      DivisionByZeroMessage},
        HierarchyCase{"SamePlaceHeavierMassZeroIsInvalid",
                      {{0, 0, 0}, {0, 0, -5}},
                      0,
                      {1, OldDominant},
                      {},
                      0,
                      InvalidOperationMessage}),
    [](const ::testing::TestParamInfo<HierarchyCase>& info) { return info.param.Name; });

// ---------------------------------------------------------------------------
// Properties over random studies

/** The first unit whose attachment fails and the message it raises. */
struct Failure {
    // Counted from 1, like the study's tables.
    int Unit;
    std::string Message;
};

/**
 * A unit fails at the first heavier unit at its very place: the division by
 * zero, or the invalid operation when that heavier mass is exactly 0.
 */
std::optional<Failure> PredictFailure(const std::vector<Place>& places)
{
    const int count = static_cast<int>(places.size());
    // The loop order is part of the prediction: the lowest failing unit ends the run, and its
    // lowest-numbered heavier neighbour at the same place decides the message. Below a unit of
    // mass -2, a unit of mass 0 listed before one of mass 5 makes the operation invalid, not a
    // division by zero. Friction and threshold play no part.
    for (int i = 0; i < count; ++i)
        for (int j = 0; j < count; ++j)
            if (places[j].Mass > places[i].Mass && places[j].X == places[i].X
                && places[j].Y == places[i].Y)
                return Failure{i + 1, places[j].Mass == 0 ? InvalidOperationMessage
                                                          : DivisionByZeroMessage};
    return std::nullopt;
}

/** 1 + the longest chain of attachments ending at each unit, lightest units first. */
std::vector<int> LongestChainLevels(const Study& s)
{
    std::vector<int> order(s.UnitCount);
    std::iota(order.begin(), order.end(), 1);
    // Attachments lead only to heavier units, so in rising order of mass a level is final before
    // it is passed on to the dominant. Units of equal mass are not attached to each other, so
    // their relative order does not affect the result.
    std::stable_sort(order.begin(), order.end(),
                     [&](int a, int b) { return s.Mass[a] < s.Mass[b]; });
    // One element more than there are units, so that unit numbers serve as indexes. Element 0 is
    // unused and dropped on return.
    std::vector<int> level(s.UnitCount + 1, 1);
    for (int unit : order)
        if (s.Dominant[unit] != unit)
            level[s.Dominant[unit]] = std::max(level[s.Dominant[unit]], level[unit] + 1);
    return {level.begin() + 1, level.end()};
}

/** Units 1..lastUnit are attached to heavier units or to themselves. */
::testing::AssertionResult AttachmentsGoToHeavierUnits(const Study& s, int lastUnit)
{
    for (int i = 1; i <= lastUnit; ++i) {
        const int dominant = s.Dominant[i];
        // The range is tested before the dominant is used as an index into Mass. An entry still at
        // its old 77 is caught here, as no study has more than 60 units.
        if (dominant < 1 || dominant > s.UnitCount)
            return ::testing::AssertionFailure() << "unit " << i << " attached to " << dominant;
        if (dominant != i && !(s.Mass[dominant] > s.Mass[i]))
            return ::testing::AssertionFailure()
                   << "unit " << i << " attached to the unit " << dominant << ", not heavier";
    }
    return ::testing::AssertionSuccess();
}

/** Poles, the absence of cycles, the levels and MaxLevel of a complete run. */
::testing::AssertionResult HierarchyHolds(const Study& s)
{
    // Has to come first: the walk and the level model below use dominants as indexes, and the
    // model also relies on their being heavier.
    if (auto result = AttachmentsGoToHeavierUnits(s, s.UnitCount); !result)
        return result;
    bool anyAttached = false;
    for (int i = 1; i <= s.UnitCount; ++i) {
        if (s.IsPole[i] != (s.Dominant[i] == i))
            return ::testing::AssertionFailure() << "IsPole of unit " << i;
        anyAttached = anyAttached || !s.IsPole[i];
        int unit = i;
        // A chain without a cycle visits each unit at most once, so it reaches its pole in fewer
        // than UnitCount steps. If the walk has used up its steps and still stands on an attached
        // unit, it is going round.
        for (int step = 0; step < s.UnitCount && s.Dominant[unit] != unit; ++step)
            unit = s.Dominant[unit];
        if (s.Dominant[unit] != unit)
            return ::testing::AssertionFailure() << "a cycle from unit " << i;
    }
    const std::vector<int> expected = LongestChainLevels(s);
    for (int i = 1; i <= s.UnitCount; ++i)
        if (s.Level[i] != expected[i - 1])
            return ::testing::AssertionFailure()
                   << "Level of unit " << i << " is " << s.Level[i] << ", not " << expected[i - 1];
    // Without an attachment all levels are 1, yet MaxLevel is 2. The condition also keeps
    // max_element from being dereferenced on an empty study.
    const int expectedMaxLevel =
        anyAttached ? *std::max_element(expected.begin(), expected.end()) : 2;
    if (s.MaxLevel != expectedMaxLevel)
        return ::testing::AssertionFailure()
               << "MaxLevel " << s.MaxLevel << ", not " << expectedMaxLevel;
    return ::testing::AssertionSuccess();
}

TEST_F(HierarchyFixture, RandomStudiesKeepTheInvariantsOrFailAtTheFirstSharedPlace)
{
    // A fixed seed repeats the same studies from run to run with one standard library. The mapping
    // done by uniform_int_distribution is left to the implementation, so another library may draw
    // different ones.
    std::mt19937 random(20241221);
    // A side of 2 offers only 4 places, so larger studies must share some. The side of 1000 is
    // listed twice so that about half of the runs rarely meet a shared place and can complete.
    const int gridSides[] = {2, 5, 1000, 1000};  // small grids repeat places
    const double frictions[] = {0.5, 1, 2, 3.5};
    const double minAttractions[] = {0, 0, 1e-4, 0.05};
    auto pick = [&](int below) { return std::uniform_int_distribution<int>(0, below - 1)(random); };

    int completedRuns = 0;
    for (int run = 0; run < 400; ++run) {
        const int gridSide = gridSides[pick(4)];
        // From 0 to 60 units, so empty and single-unit studies occur too.
        std::vector<Place> places(pick(61));
        // Coordinates and masses are whole numbers, so equal places and masses are exactly equal.
        // Masses run from -3 to 12 and thus include ties, 0 and negative values.
        for (Place& place : places)
            place = {double(pick(gridSide)), double(pick(gridSide)), double(pick(16) - 3)};
        Load(places);

        const std::string error = Build(frictions[pick(4)], minAttractions[pick(4)]);

        SCOPED_TRACE("run " + std::to_string(run));
        const Study& s = TheStudy();
        // Asked of the places alone, before any output is looked at, so the expected outcome does
        // not depend on the run being tested.
        if (const std::optional<Failure> failure = PredictFailure(places)) {
            EXPECT_EQ(error, failure->Message);
            // The failing unit splits the table: those before it must have valid attachments,
            // while it and the later ones must still hold the old value.
            EXPECT_TRUE(AttachmentsGoToHeavierUnits(s, failure->Unit - 1));
            for (int i = failure->Unit; i <= s.UnitCount; ++i)
                EXPECT_EQ(s.Dominant[i], OldDominant) << "unit " << i;
            EXPECT_TRUE(PoleAndLevelsUntouched());
        } else {
            EXPECT_EQ(error, "");
            EXPECT_TRUE(HierarchyHolds(s));
            ++completedRuns;
        }
        EXPECT_TRUE(EntriesAboveUnitCountUntouched());
    }
    // The draw must leave enough complete runs for the invariants to mean something.
    EXPECT_GE(completedRuns, 100);
}

}  // namespace
