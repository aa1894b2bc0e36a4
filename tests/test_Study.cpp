#include "model/Study.h"

#include <gtest/gtest.h>

#include <string>

namespace {

/** Every field of the study at its start value: zero, empty, false, random state 0. */
::testing::AssertionResult AtStartState(const Study& s)
{
    for (int i = 1; i <= MaxUnits; ++i) {
        if (!s.Codes[i].empty() || s.XCoord[i] != 0 || s.YCoord[i] != 0 || s.Mass[i] != 0
            || s.Dominant[i] != 0 || s.Level[i] != 0 || s.IsPole[i] || s.ColorR[i] != 0
            || s.ColorG[i] != 0 || s.ColorB[i] != 0)
            return ::testing::AssertionFailure() << "unit " << i << " is not at its start value";
    }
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

    for (int i : {1, MaxUnits}) {
        s.Codes[i] = "A1";
        s.XCoord[i] = s.YCoord[i] = s.Mass[i] = 1.5;
        s.Dominant[i] = s.Level[i] = s.ColorR[i] = s.ColorG[i] = s.ColorB[i] = 3;
        s.IsPole[i] = true;
    }
    s.UnitCount = 2;
    s.CodesChosen = s.XChosen = s.YChosen = s.MassChosen = s.ColorsMade = s.ModelDone = true;
    s.Friction = 2;
    s.MinAttraction = 0.5;
    s.AreaPixels = 8;
    s.MaxLevel = 3;
    s.Data.SetSize(3, 4);
    s.Random.DrawBelow(10);

    ResetStudy();

    EXPECT_EQ(&TheStudy(), &s) << "the program keeps one study";
    EXPECT_TRUE(AtStartState(s));
}

TEST_F(StudyTest, ColourDrawFromTheStartGivesTheFirstUnitRed200Blue201Green247)
{
    Study& s = TheStudy();
    s.UnitCount = 1;

    DrawColors(s);

    EXPECT_EQ(s.ColorR[1], 200);
    EXPECT_EQ(s.ColorB[1], 201);
    EXPECT_EQ(s.ColorG[1], 247);
    EXPECT_TRUE(s.ColorsMade);
}

TEST_F(StudyTest, ColourDrawTakesRedBlueGreenFromTheOneSequenceUnitByUnit)
{
    Study& s = TheStudy();
    s.UnitCount = 3;
    s.ColorR[4] = s.ColorG[4] = s.ColorB[4] = 9;
    RandomSource sequence;  // the same sequence, from the same start state

    for (int draw = 0; draw < 2; ++draw) {
        DrawColors(s);
        for (int i = 1; i <= s.UnitCount; ++i) {
            SCOPED_TRACE("draw " + std::to_string(draw) + ", unit " + std::to_string(i));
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
    EXPECT_EQ(s.ColorR[1], 0);
}

TEST_F(StudyTest, ColoursStayLightAndRepeatAfterAReset)
{
    Study& s = TheStudy();
    s.UnitCount = MaxUnits;
    DrawColors(s);
    const Study first = s;

    ResetStudy();
    s.UnitCount = MaxUnits;
    DrawColors(s);

    for (int i = 1; i <= MaxUnits; ++i) {
        for (int component : {s.ColorR[i], s.ColorG[i], s.ColorB[i]}) {
            EXPECT_GE(component, 200) << "unit " << i;
            EXPECT_LE(component, 254) << "unit " << i;
        }
        EXPECT_EQ(s.ColorR[i], first.ColorR[i]) << "unit " << i;
        EXPECT_EQ(s.ColorG[i], first.ColorG[i]) << "unit " << i;
        EXPECT_EQ(s.ColorB[i], first.ColorB[i]) << "unit " << i;
    }
}

}  // namespace
