// The drawing half of the map command, with no window: what it reads and
// what it leaves.

#include "carto/MapDrawing.h"

#include "carto/util_carto.h"
#include "model/Study.h"

#include <gtest/gtest.h>

#include <string>

namespace {

/** Three units on the default frame, no mass or code column chosen. */
class DrawMapTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The study and the map frame are shared by the whole program, so both are put back before
        // the values are set. The chosen marks for masses and codes are not set below, and
        // ExpectUntouched counts on finding them false.
        ResetStudy();
        InitCartoModule();
        Study& study = TheStudy();
        SetUnitCount(study, 3);
        for (int unit = 1; unit <= 3; ++unit) {
            study.XCoord[unit] = 100.0 * unit;
            study.YCoord[unit] = 50.0 * unit;
            study.Mass[unit] = 2.0 * unit + 1.0;
            // Units count from 1, so their codes are "b", "c" and "d".
            study.Codes[unit] = std::string(1, static_cast<char>('a' + unit));
        }
        study.XChosen = study.YChosen = true;
        study.Friction = 2.0;
        study.AreaPixels = 8;
        DrawColors(study);
        // The largest mass: unit 3 has 2 * 3 + 1 = 7.
        TheMapFrame().Pmax = 7.0;
    }

    // Repeats the formulas of SetUp, so a value changed there must be changed here too.
    static void ExpectUntouched()
    {
        const Study& study = TheStudy();
        for (int unit = 1; unit <= 3; ++unit) {
            EXPECT_EQ(study.Mass[unit], 2.0 * unit + 1.0) << unit;
            EXPECT_EQ(study.Codes[unit], std::string(1, static_cast<char>('a' + unit))) << unit;
        }
        EXPECT_EQ(TheMapFrame().Pmax, 7.0);
        EXPECT_FALSE(study.MassChosen);
        EXPECT_FALSE(study.CodesChosen);
    }
};

TEST_F(DrawMapTest, DrawsTheMassesAndCodesAsTheyStandWithoutWritingDefaults)
{
    const std::unique_ptr<MapSurface> drawn =
        DrawMap({.ReillyAreas = true, .Masses = true, .Codes = true});
    ASSERT_NE(drawn, nullptr);
    ExpectUntouched();
}

TEST_F(DrawMapTest, WithoutBothCoordinatesDrawsNothingButStillTakesItsTint)
{
    TheStudy().YChosen = false;
    // A copy, so that the draws can be replayed from the same starting point once DrawMap has used
    // the study's own source.
    const RandomSource before = TheStudy().Random;
    EXPECT_EQ(DrawMap({.Masses = true, .Codes = true}), nullptr);
    ExpectUntouched();
    // NewMap drew the background's tint: the next map's tint follows on.
    RandomSource after = before;
    for (int draw = 0; draw < 3; ++draw)
        after.DrawBelow(25);
    EXPECT_EQ(TheStudy().Random.State(), after.State());
}

TEST_F(DrawMapTest, MapsDrawnFromTheSameUnitsShareOneCopyOfThemWhichAChangeLeavesAsItWas)
{
    Study& study = TheStudy();
    // The two calls ask for different layers, so the shared copy depends on the units alone.
    const DrawnMap first = CurrentDrawnMap(study, {.Codes = true});
    const DrawnMap second = CurrentDrawnMap(study, {.Masses = true});
    ASSERT_NE(first.Units, nullptr);
    EXPECT_EQ(first.Units, second.Units);

    struct Change {
        const char* name;
        void (*apply)(Study&);
    };
    const Change changes[] = {
        {"a code", [](Study& s) { s.Codes[2] = "z"; }},
        {"a place", [](Study& s) { s.YCoord[3] = -1.0; }},
        {"a mass", [](Study& s) { s.Mass[1] = 0.5; }},
        {"fewer units", [](Study& s) { s.UnitCount = 2; }},
        {"the system", [](Study& s) { s.CrsInForce = "LOCAL_CS[\"x\"]"; }},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.name);
        change.apply(study);
        const DrawnMap later = CurrentDrawnMap(study, {.Codes = true});
        EXPECT_NE(later.Units, first.Units);
        EXPECT_EQ(later.Units->UnitCount, study.UnitCount);
        // Puts the three units back, so that each change is made to the starting values and not on
        // top of the one before. Without it the count of 2 from "fewer units" would still hold
        // when the system is changed.
        SetUp();
    }
    // The expected values are computed afresh from the unit numbers, not read from the study,
    // which has been changed and refilled five times since this copy was taken.
    const DrawnUnits& units = *first.Units;
    ASSERT_EQ(units.UnitCount, 3);
    for (int unit = 1; unit <= 3; ++unit) {
        EXPECT_EQ(units.Codes[unit], std::string(1, static_cast<char>('a' + unit)));
        EXPECT_EQ(units.XCoord[unit], 100.0 * unit);
        EXPECT_EQ(units.YCoord[unit], 50.0 * unit);
        EXPECT_EQ(units.Mass[unit], 2.0 * unit + 1.0);
    }
    EXPECT_TRUE(units.Placed);
    EXPECT_EQ(units.CrsInForce, "");
}

}  // namespace
