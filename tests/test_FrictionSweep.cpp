// The hierarchy against the friction, computed from a copy of the study:
// the same figures as the model button, the largest attraction, and the
// worker on which the latest request wins.

#include "explore/FrictionSweep.h"
#include "explore/SweepWorker.h"

#include "model/util_vorla.h"
#include "platform/RandomSource.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>

namespace {

// Units are numbered from 1. The 1 added to each drawn mass keeps it above zero.
class FrictionSweepTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetStudy();
        RandomSource random;
        SetUnitCount(study, 300);
        for (int unit = 1; unit <= study.UnitCount; ++unit) {
            study.XCoord[unit] = random.DrawBelow(100000);
            study.YCoord[unit] = random.DrawBelow(100000);
            study.Mass[unit] = 1 + random.DrawBelow(100000);
        }
    }

    /** Poles and highest level as the model button leaves them. */
    HierarchySummary OfTheStudy(double friction, double minAttraction)
    {
        return OfTheStudyUnder(PowerLaw(friction), minAttraction);
    }
    // The results go into the study's own Dominant, Level, IsPole and MaxLevel, so a call
    // overwrites the hierarchy held there but not the units' places and masses.
    HierarchySummary OfTheStudyUnder(const Interaction& interaction, double minAttraction)
    {
        BuildHierarchy(study.XCoord, study.YCoord, study.Mass, interaction, minAttraction,
                       study.Dominant, study.Level, study.IsPole, study.MaxLevel);
        const int poles = static_cast<int>(std::count(study.IsPole.Data(), study.IsPole.Data() + study.UnitCount, true));
        return {interaction.Friction, poles, study.MaxLevel};
    }

    Study& study = TheStudy();
};

TEST_F(FrictionSweepTest, EachFrictionGivesTheModelButtonsHierarchy)
{
    for (double minAttraction : {0.0, 1e-6, 1e-3}) {
        // The threshold travels inside the copy, as SummarizeHierarchy takes nothing but the input
        // and the friction. It has to be set in the study before the copy is made.
        study.MinAttraction = minAttraction;
        const HierarchyInput input = CopyHierarchyInput(study);
        for (double friction : {0.1, 1.0, 2.0, 3.7, 4.99}) {
            const HierarchySummary swept = SummarizeHierarchy(input, friction);
            const HierarchySummary expected = OfTheStudy(friction, minAttraction);
            EXPECT_EQ(swept.Poles, expected.Poles) << friction << " " << minAttraction;
            EXPECT_EQ(swept.MaxLevel, expected.MaxLevel) << friction << " " << minAttraction;
        }
    }
}

TEST_F(FrictionSweepTest, TheCopyIsTheStudysAndLeavesItUntouched)
{
    const HierarchyInput input = CopyHierarchyInput(study);
    // If the copy shared the study's arrays or count, the sweep below would see 10 units instead
    // of 300. Going back to 300 afterwards must bring the same units back, which SameUnits
    // confirms.
    SetUnitCount(study, 10);  // the study changes while the copy is computed
    const HierarchySummary swept = SummarizeHierarchy(input, 2.0);
    SetUnitCount(study, 300);
    EXPECT_EQ(swept.Poles, OfTheStudy(2.0, 0.0).Poles);
    EXPECT_TRUE(SameUnits(input, CopyHierarchyInput(study)));
    // One mass changed by 1 is enough for the two inputs to differ.
    study.Mass[7] += 1;
    EXPECT_FALSE(SameUnits(input, CopyHierarchyInput(study)));
}

// With the largest attraction itself as threshold no unit may attach, so an attraction equal to
// the threshold does not count. At 0.999 of it the strongest pair passes again and at least one
// unit stops being a pole.
TEST_F(FrictionSweepTest, AboveTheLargestAttractionEveryUnitIsAPole)
{
    for (double friction : {0.5, 2.0, 4.5}) {
        const double largest = LargestAttraction(CopyHierarchyInput(study), friction);
        ASSERT_GT(largest, 0);
        EXPECT_EQ(OfTheStudy(friction, largest).Poles, study.UnitCount) << friction;
        EXPECT_LT(OfTheStudy(friction, largest * 0.999).Poles, study.UnitCount) << friction;
    }
    // A single unit has no other to be attracted to, hence 0.
    SetUnitCount(study, 1);
    EXPECT_EQ(LargestAttraction(CopyHierarchyInput(study), 2.0), 0.0);
}

TEST_F(FrictionSweepTest,
       UnderTheExponentialAndParetoFunctionsTheHierarchiesAndTheLargestAttractionAreTheirs)
{
    struct Function {
        DecayKind kind;
        double span, beta;
    };
    for (const Function function :
         {Function{DecayKind::Exponential, 20000, 1}, Function{DecayKind::Exponential, 5000, 2},
          Function{DecayKind::Pareto, 10000, 3}}) {
        study.Decay = function.kind;
        study.Span = function.span;
        study.Beta = function.beta;
        const HierarchyInput input = CopyHierarchyInput(study);
        for (double friction : {0.5, 2.0}) {
            // The expected side takes the function, span and exponent from here, while the sweep
            // must find them in its copy of the study.
            const Interaction interaction{function.kind, friction, function.span, function.beta};
            const std::string name = std::to_string(static_cast<int>(function.kind)) + " span " +
                                     std::to_string(function.span) + " at friction " +
                                     std::to_string(friction);
            // Set after input was copied, so the summary below is computed from a fresh copy that
            // carries this threshold.
            study.MinAttraction = 1.0;
            const HierarchySummary swept = SummarizeHierarchy(CopyHierarchyInput(study), friction);
            const HierarchySummary expected = OfTheStudyUnder(interaction, 1.0);
            EXPECT_EQ(swept.Poles, expected.Poles) << name;
            EXPECT_EQ(swept.MaxLevel, expected.MaxLevel) << name;

            const double largest = LargestAttraction(input, friction);
            ASSERT_GT(largest, 0) << name;
            EXPECT_EQ(OfTheStudyUnder(interaction, largest).Poles, study.UnitCount) << name;
            EXPECT_LT(OfTheStudyUnder(interaction, largest * 0.999).Poles, study.UnitCount) << name;
        }
        // The input was copied before the change, so it holds 20000 against the study's 40000 for
        // the first function.
        study.Span *= 2;
        EXPECT_FALSE(SameUnits(input, CopyHierarchyInput(study)))
            << "another span, other hierarchies";
    }
}

TEST(SweptFrictions, SpanTheRangeTheDockExplores)
{
    const std::vector<double> frictions = SweptFrictions(200);
    ASSERT_EQ(frictions.size(), 200u);
    EXPECT_EQ(frictions.front(), SmallestFriction);
    // The first friction must be exact, but the last may carry the rounding of the steps that lead
    // to it.
    EXPECT_DOUBLE_EQ(frictions.back(), LargestFriction);
    EXPECT_TRUE(std::is_sorted(frictions.begin(), frictions.end()));
}

// The error stays with its friction: the sweep does not throw, and leaves an empty entry at that
// place. The list keeps one entry for each friction asked, so an index still points to the right
// one.
TEST_F(FrictionSweepTest, AFrictionThatRaisesAnErrorHasNoSummary)
{
    study.XCoord[2] = study.XCoord[1];
    study.YCoord[2] = study.YCoord[1];
    study.Mass[2] = study.Mass[1] / 2;  // a lighter unit on a heavier one divides by zero
    // Never set, so the sweep goes through both frictions.
    const std::atomic<bool> stop = false;
    const auto summaries = SweepFrictions(CopyHierarchyInput(study), {1.0, 2.0}, stop);
    ASSERT_EQ(summaries.size(), 2u);
    EXPECT_FALSE(summaries[0]);
    EXPECT_FALSE(summaries[1]);
}

TEST_F(FrictionSweepTest, TheWorkerHandsOnTheLatestRequestAlone)
{
    // The promise and the counter are declared outside the worker's block because the callback
    // holds references to them and may run until the worker is destroyed.
    std::promise<std::pair<std::uint64_t, SweepWorker::Summaries>> result;
    std::atomic<int> calls = 0;
    {
        SweepWorker worker(SweptFrictions(50), [&](std::uint64_t request, SweepWorker::Summaries summaries) {
            // A promise takes one value, so nothing but the third request may fulfil it. The
            // earlier two are counted if they are delivered at all.
            if (request == 3)
                result.set_value({request, std::move(summaries)});
            ++calls;
        });
        study.MinAttraction = 0;
        worker.Request(CopyHierarchyInput(study));
        worker.Request(CopyHierarchyInput(study));
        study.MinAttraction = 1e-4;
        // Requests are numbered from 1 in the order they are made. This one differs from the
        // others by its threshold, which makes its results recognisable.
        EXPECT_EQ(worker.Request(CopyHierarchyInput(study)), 3u);
        auto future = result.get_future();
        // A limit on the wait turns a result that never comes into a failure instead of a test
        // that hangs.
        ASSERT_EQ(future.wait_for(std::chrono::seconds(30)), std::future_status::ready);
        const auto [request, summaries] = future.get();
        ASSERT_EQ(summaries.size(), 50u);
        // The friction is read from the result and the hierarchy computed anew with 1e-4;
        // summaries made with the first requests' threshold of 0 would be compared with the wrong
        // figures.
        const HierarchySummary expected = OfTheStudy(summaries[10]->Friction, 1e-4);
        EXPECT_EQ(summaries[10]->Poles, expected.Poles);
        EXPECT_EQ(summaries[10]->MaxLevel, expected.MaxLevel);
    }
    // Whether the first two requests were overtaken depends on the timing of the threads, so the
    // count has an upper bound and no exact value.
    EXPECT_LE(calls, 3);
}

TEST_F(FrictionSweepTest, AWorkerDestroyedMidSweepStopsAtOnce)
{
    std::atomic<int> calls = 0;
    {
        // With 100,000 frictions over 300 units the sweep is still running when the block ends.
        // The worker must drop it without handing on a partial result.
        SweepWorker worker(SweptFrictions(100000), [&](std::uint64_t, SweepWorker::Summaries) { ++calls; });
        worker.Request(CopyHierarchyInput(study));
    }
    EXPECT_EQ(calls, 0);
}

}  // namespace
