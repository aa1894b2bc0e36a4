#pragma once

#include "model/Study.h"

#include <span>
#include <vector>

/**
 * The hierarchy of centres as a tree: the poles at the top, under each unit
 * the units attached to it, each group in increasing number. A unit whose
 * dominant is not a unit number, or whose chain of dominants runs in a
 * circle (what a partly computed hierarchy may leave), stands at the top as
 * a pole would.
 */
class HierarchyTree {
public:
    HierarchyTree() = default;
    HierarchyTree(const UnitArray<int>& dominant, int unitCount);

    int UnitCount() const { return unitCount; }

    /** The units attached to the unit; 0 stands for the top. */
    std::span<const int> Attached(int unit) const { return children(unit); }
    /** The unit this one is attached to, 0 at the top. */
    int Parent(int unit) const { return parent[unit]; }
    /** The unit's place among the units of its parent (or the top), from 0. */
    int Row(int unit) const { return row[unit]; }
    /** How many units the unit leads directly. */
    int LedDirectly(int unit) const { return static_cast<int>(children(unit).size()); }
    /** How many units the unit leads in all, through every level below it. */
    int LedInAll(int unit) const { return ledInAll[unit]; }

    /** Orders every group of units by the comparison (a strict weak order on unit numbers). */
    template <typename Less>
    void SortGroups(Less less);

private:
    std::span<const int> children(int unit) const
    {
        return {order.data() + start[unit], order.data() + start[unit + 1]};
    }
    void NumberRows();

    int unitCount = 0;
    std::vector<int> parent{0};    // index 0: the top
    std::vector<int> start{0, 0};  // the units under u are order[start[u] .. start[u + 1])
    std::vector<int> order;
    std::vector<int> row{0};
    std::vector<int> ledInAll{0};
};

template <typename Less>
void HierarchyTree::SortGroups(Less less)
{
    for (int unit = 0; unit <= unitCount; ++unit)
        std::stable_sort(order.begin() + start[unit], order.begin() + start[unit + 1], less);
    NumberRows();
}
