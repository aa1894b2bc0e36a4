/*
 * Checks the single study that the program keeps: its reset, the random colours of its units and
 * the arrays that hold one value per unit. The fixture resets the shared study before each of its
 * tests, and a test then sets the unit count before it writes to units, which are numbered from 1.
 * Colour draws advance the study's own random state, so results depend on what was drawn since the
 * last reset. The arrays can grow but do not shrink when the unit count falls.
 */
#include "model/Study.h"

#include <gtest/gtest.h>

#include <string>

namespace {

/** Every field of the study at its start value: zero, empty, false, random state 0. */
::testing::AssertionResult AtStartState(const Study& s)
{
    // The fields are listed by hand here and below; one added to Study must be added here too, or
    // the reset test will not notice that it was left as it was.
    const int sizes[] = {s.Codes.Size(),    s.XCoord.Size(), s.YCoord.Size(), s.Mass.Size(),
                         s.Dominant.Size(), s.Level.Size(),  s.IsPole.Size(), s.ColorR.Size(),
                         s.ColorG.Size(),   s.ColorB.Size()};
    for (int size : sizes)
        if (size != 0)
            return ::testing::AssertionFailure() << "a per-unit array holds " << size << " units";
    if (s.UnitCount != 0 || s.CodesChosen || s.XChosen || s.YChosen || s.MassChosen
        || s.ColorsMade || s.ModelDone || s.Friction != 0 || s.MinAttraction != 0
        || s.AreaPixels != 0 || s.MaxLevel != 0)
        return ::testing::AssertionFailure() << "a study variable is not at its start value";
    if (s.Data.ColCount() != 0 || s.Data.RowCount() != 0)
        return ::testing::AssertionFailure() << "the study table is not empty";
    if (s.Random.State() != 0)
        return ::testing::AssertionFailure() << "random state " << s.Random.State();
    return ::testing::AssertionSuccess();
}

class StudyTest : public ::testing::Test {
protected:
    void SetUp() override { ResetStudy(); }
};

TEST_F(StudyTest, ResetPutsEveryFieldBackToItsStartValue)
{
    Study& s = TheStudy();
    EXPECT_TRUE(AtStartState(s));

    SetUnitCount(s, 2000);
    // The first and last units stand for the whole range.
    for (int i : {1, 2000}) {
        s.Codes[i] = "A1";
        s.XCoord[i] = s.YCoord[i] = s.Mass[i] = 1.5;
        s.Dominant[i] = s.Level[i] = s.ColorR[i] = s.ColorG[i] = s.ColorB[i] = 3;
        s.IsPole[i] = true;
    }
    s.CodesChosen = s.XChosen = s.YChosen = s.MassChosen = s.ColorsMade = s.ModelDone = true;
    s.Friction = 2;
    s.MinAttraction = 0.5;
    s.AreaPixels = 8;
    s.MaxLevel = 3;
    s.Data.SetSize(3, 4);
    // One draw is enough to move the random state away from zero, so the reset has something to
    // undo.
    s.Random.DrawBelow(10);

    ResetStudy();

    EXPECT_EQ(&TheStudy(), &s) << "the program keeps one study";
    EXPECT_TRUE(AtStartState(s));
}

TEST_F(StudyTest, ColourDrawFromTheStartGivesTheFirstUnitRed200Blue201Green247)
{
    Study& s = TheStudy();
    SetUnitCount(s, 1);

    DrawColors(s);

    // The first three draws below 55 are 0, 1 and 47. They are added to 200 in the order red,
    // blue, green, which is why green gets 247.
    EXPECT_EQ(s.ColorR[1], 200);
    EXPECT_EQ(s.ColorB[1], 201);
    EXPECT_EQ(s.ColorG[1], 247);
    EXPECT_TRUE(s.ColorsMade);
}

TEST_F(StudyTest, ColourDrawTakesRedBlueGreenFromTheOneSequenceUnitByUnit)
{
    Study& s = TheStudy();
    SetUnitCount(s, 4);
    // Unit 4 is filled and then cut off by the smaller count, so its entry still exists and would
    // show a write past UnitCount.
    s.ColorR[4] = s.ColorG[4] = s.ColorB[4] = 9;
    SetUnitCount(s, 3);
    RandomSource sequence;  // the same sequence, from the same start state

    // The second pass goes on where the first stopped; restarting the sequence for each draw would
    // fail here.
    for (int draw = 0; draw < 2; ++draw) {
        DrawColors(s);
        for (int i = 1; i <= s.UnitCount; ++i) {
            SCOPED_TRACE("draw " + std::to_string(draw) + ", unit " + std::to_string(i));
            // These three lines must keep the order red, blue, green, since each call takes the
            // next number of the sequence.
            EXPECT_EQ(s.ColorR[i], 200 + sequence.DrawBelow(55));
            EXPECT_EQ(s.ColorB[i], 200 + sequence.DrawBelow(55));
            EXPECT_EQ(s.ColorG[i], 200 + sequence.DrawBelow(55));
        }
    }
    EXPECT_EQ(s.ColorR[4], 9) << "entries above UnitCount are left alone";
    EXPECT_EQ(s.ColorG[4], 9);
    EXPECT_EQ(s.ColorB[4], 9);
}

TEST_F(StudyTest, ColourDrawWithoutUnitsOnlyMarksTheColoursMade)
{
    Study& s = TheStudy();

    DrawColors(s);

    EXPECT_TRUE(s.ColorsMade);
    EXPECT_EQ(s.Random.State(), 0u) << "no draw taken";
    EXPECT_EQ(s.ColorR.Size(), 0);
}

TEST_F(StudyTest, ColoursStayLightAndRepeatAfterAReset)
{
    Study& s = TheStudy();
    SetUnitCount(s, MaxUnits);
    DrawColors(s);
    // A real copy is needed: s refers to the one study that the reset below clears.
    const Study first = s;

    ResetStudy();
    SetUnitCount(s, MaxUnits);
    DrawColors(s);

    for (int i = 1; i <= MaxUnits; ++i) {
        for (int component : {s.ColorR[i], s.ColorG[i], s.ColorB[i]}) {
            EXPECT_GE(component, 200) << "unit " << i;
            // The largest draw below 55 is 54, so 254 is the highest component.
            EXPECT_LE(component, 254) << "unit " << i;
        }
        EXPECT_EQ(s.ColorR[i], first.ColorR[i]) << "unit " << i;
        EXPECT_EQ(s.ColorG[i], first.ColorG[i]) << "unit " << i;
        EXPECT_EQ(s.ColorB[i], first.ColorB[i]) << "unit " << i;
    }
}

TEST(UnitArray, GrowsKeepingItsUnitsAndNeverShrinks)
{
    UnitArray<std::string> codes(2);
    codes[1] = "A";
    codes[2] = "B";

    codes.Grow(5);
    codes[5] = "E";
    codes.Grow(3);  // a smaller count changes nothing

    ASSERT_EQ(codes.Size(), 5);
    EXPECT_EQ(codes[1], "A");
    EXPECT_EQ(codes[2], "B");
    EXPECT_EQ(codes[3], "") << "new units start empty";
    EXPECT_EQ(codes[5], "E");
    EXPECT_EQ(codes.Data() + 4, &codes[5]) << "unit i is at index i - 1 of one block";
}

TEST(UnitArray, CopiesAreIndependentAndAMoveLeavesNothingBehind)
{
    UnitArray<bool> poles(3);
    poles[2] = true;

    UnitArray<bool> copy = poles;
    // The copy is changed before the move, so a block shared by the two would show up as a false
    // in the moved array.
    copy[2] = false;
    UnitArray<bool> moved = std::move(poles);

    EXPECT_TRUE(moved[2]);
    EXPECT_FALSE(copy[2]);
    EXPECT_EQ(moved.Size(), 3);
    EXPECT_EQ(poles.Size(), 0);  // NOLINT(bugprone-use-after-move): a moved-from array is empty
}

TEST_F(StudyTest, ASmallerTableLeavesTheUnitsBeyondItAsTheyWere)
{
    Study& s = TheStudy();
    SetUnitCount(s, MaxUnits);
    s.XCoord[MaxUnits] = 7.5;
    s.Codes[3] = "C";

    SetUnitCount(s, 2);

    EXPECT_EQ(s.UnitCount, 2);
    // The arrays keep their full size, so UnitCount, not Size(), says how many units are current.
    EXPECT_EQ(s.XCoord.Size(), MaxUnits);
    EXPECT_EQ(s.XCoord[MaxUnits], 7.5);
    EXPECT_EQ(s.Codes[3], "C");
}

}  // namespace
