// The hierarchy as a tree: each unit under its dominant, the poles at the
// top, the counts of units led, and the order of each group.

#include "explore/HierarchyTree.h"

#include "model/util_vorla.h"
#include "platform/RandomSource.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

namespace {

// Builds trees from small arrays of dominants and checks their parents, groups, rows and totals.
// Dominants turns a plain list into a 1-based array, so {1, 1, 2} means that unit 1 leads itself
// and unit 2, and unit 2 leads unit 3. ExpectTreeOf works out the expected answers from the
// dominants alone, by brute force, for a fixed hierarchy and for random ones. The case with
// invalid and circular dominants states its results by hand, because that recomputation follows a
// chain until it meets a unit that leads itself.
UnitArray<int> Dominants(const std::vector<int>& dominant)
{
    UnitArray<int> array(static_cast<int>(dominant.size()));
    for (std::size_t k = 0; k < dominant.size(); ++k)
        array[static_cast<int>(k) + 1] = dominant[k];
    return array;
}

// Copies the span into a vector because std::span has no equality operator for EXPECT_EQ to use.
std::vector<int> Units(std::span<const int> units)
{
    return {units.begin(), units.end()};
}

/** Checks the tree against the dominants it was built from, all of them valid and without circles. */
void ExpectTreeOf(const HierarchyTree& tree, const UnitArray<int>& dominant, int count)
{
    // Collected in ascending order, so the comparison fixes the order of the group as well as its
    // members.
    std::vector<int> top;
    for (int unit = 1; unit <= count; ++unit)
        if (dominant[unit] == unit)
            top.push_back(unit);
    EXPECT_EQ(Units(tree.Attached(0)), top);
    for (int unit = 1; unit <= count; ++unit) {
        std::vector<int> attached;
        for (int other = 1; other <= count; ++other)
            if (other != unit && dominant[other] == unit)
                attached.push_back(other);
        EXPECT_EQ(Units(tree.Attached(unit)), attached) << "unit " << unit;
        EXPECT_EQ(tree.LedDirectly(unit), static_cast<int>(attached.size()));
        EXPECT_EQ(tree.Parent(unit), dominant[unit] == unit ? 0 : dominant[unit]);
        // In all: every unit whose chain of dominants passes through this one.
        int below = 0;
        for (int other = 1; other <= count; ++other) {
            // Climbs one step before comparing, so a unit never counts itself, and stops at a
            // pole, which is its own dominant. A circle of dominants could keep this loop running
            // for ever.
            for (int u = other; dominant[u] != u;) {
                u = dominant[u];
                if (u == unit) {
                    ++below;
                    break;
                }
            }
        }
        EXPECT_EQ(tree.LedInAll(unit), below) << "unit " << unit;
        // A pole's parent is 0, which is also the index of the top group, so this lookup serves
        // poles too.
        const auto siblings = tree.Attached(tree.Parent(unit));
        // A row past the end must stop the check here, before it is used as an index.
        ASSERT_LT(tree.Row(unit), static_cast<int>(siblings.size()));
        EXPECT_EQ(siblings[tree.Row(unit)], unit);
    }
}

TEST(HierarchyTree, PutsEachUnitUnderItsDominantAndThePolesAtTheTop)
{
    // 1 <- 2 <- 3, 1 <- 4, 5 alone, 6 <- 7.
    const UnitArray<int> dominant = Dominants({1, 1, 2, 1, 5, 6, 6});
    const HierarchyTree tree(dominant, 7);
    ExpectTreeOf(tree, dominant, 7);
    EXPECT_EQ(Units(tree.Attached(0)), (std::vector<int>{1, 5, 6}));
    // Units 2 and 4 directly, and 3 through 2.
    EXPECT_EQ(tree.LedInAll(1), 3);
    EXPECT_EQ(tree.LedDirectly(1), 2);
    EXPECT_EQ(tree.LedInAll(5), 0);
}

TEST(HierarchyTree, MatchesTheHierarchyOfRandomStudies)
{
    RandomSource random;
    for (int count : {1, 2, 50, 400}) {
        Study& study = TheStudy();
        ResetStudy();
        SetUnitCount(study, count);
        for (int unit = 1; unit <= count; ++unit) {
            study.XCoord[unit] = random.DrawBelow(100000);
            study.YCoord[unit] = random.DrawBelow(100000);
            // The added 1 keeps a draw of 0 from giving a unit without mass.
            study.Mass[unit] = 1 + random.DrawBelow(1000);
        }
        // Fills study.Dominant, from which the tree is then built and checked.
        BuildHierarchy(study.XCoord, study.YCoord, study.Mass, 2.0, 0.0, study.Dominant, study.Level,
                       study.IsPole, study.MaxLevel);
        ExpectTreeOf(HierarchyTree(study.Dominant, count), study.Dominant, count);
    }
}

TEST(HierarchyTree, PutsAtTheTopWhatNoHierarchyCouldLeave)
{
    // Unit 2 points past the units, 3 at nothing; 4 -> 5 -> 6 -> 4 runs in a circle, 7 hangs from it.
    const HierarchyTree tree(Dominants({1, 9, 0, 5, 6, 4, 5}), 7);
    // Unit 4 loses its link to 5 and becomes a top. The others hang below it in one chain, 6 under
    // 4, 5 under 6 and 7 under 5, hence the 3 units led by 4.
    EXPECT_EQ(Units(tree.Attached(0)), (std::vector<int>{1, 2, 3, 4}));  // the circle broken where the walk came back
    EXPECT_EQ(tree.Parent(5), 6);
    EXPECT_EQ(tree.Parent(6), 4);
    EXPECT_EQ(tree.LedInAll(4), 3);
    EXPECT_EQ(Units(tree.Attached(5)), (std::vector<int>{7}));
}

TEST(HierarchyTree, NoUnitsMakeAnEmptyTree)
{
    const HierarchyTree tree(UnitArray<int>(), 0);
    EXPECT_TRUE(tree.Attached(0).empty());
    // A default-constructed tree must also answer for group 0.
    EXPECT_TRUE(HierarchyTree().Attached(0).empty());
}

TEST(HierarchyTree, SortsEveryGroupAndKeepsTheRowsInStep)
{
    const UnitArray<int> dominant = Dominants({1, 1, 1, 1, 5, 5});
    HierarchyTree tree(dominant, 6);
    // The comparator receives unit numbers, so std::greater puts the highest first, in the top
    // group as well as under unit 1. Rows must follow the new order, while the totals stay as they
    // were.
    tree.SortGroups(std::greater<int>());
    EXPECT_EQ(Units(tree.Attached(0)), (std::vector<int>{5, 1}));
    EXPECT_EQ(Units(tree.Attached(1)), (std::vector<int>{4, 3, 2}));
    EXPECT_EQ(tree.Row(4), 0);
    EXPECT_EQ(tree.Row(2), 2);
    EXPECT_EQ(tree.Row(5), 0);
    EXPECT_EQ(tree.LedInAll(1), 3);
}

}  // namespace
