#include "explore/HierarchyTree.h"

#include <algorithm>

HierarchyTree::HierarchyTree(const UnitArray<int>& dominant, int count)
    : unitCount(count), parent(count + 1, 0), start(count + 2, 0), order(count), row(count + 1, 0),
      ledInAll(count + 1, 0)
{
    for (int unit = 1; unit <= count; ++unit) {
        const int d = dominant[unit];
        parent[unit] = d >= 1 && d <= count && d != unit ? d : 0;
    }

    // Breaks every circle of dominants at the unit where a walk first comes back.
    std::vector<int> walk(count + 1, 0);  // the walk that reached the unit, 0 for none yet
    for (int first = 1; first <= count; ++first) {
        int unit = first;
        while (unit != 0 && walk[unit] == 0) {
            walk[unit] = first;
            unit = parent[unit];
        }
        if (unit != 0 && walk[unit] == first)
            parent[unit] = 0;
    }

    // Counting sort by parent keeps each group in increasing number.
    for (int unit = 1; unit <= count; ++unit)
        ++start[parent[unit] + 1];
    for (int unit = 1; unit <= count + 1; ++unit)
        start[unit] += start[unit - 1];
    std::vector<int> next(start.begin(), start.end() - 1);
    for (int unit = 1; unit <= count; ++unit)
        order[next[parent[unit]]++] = unit;
    NumberRows();

    // Top down, breadth first, then bottom up: each unit adds itself and what it leads to its parent.
    std::vector<int> topDown;
    topDown.reserve(count);
    for (int unit : children(0))
        topDown.push_back(unit);
    for (std::size_t k = 0; k < topDown.size(); ++k)
        for (int unit : children(topDown[k]))
            topDown.push_back(unit);
    for (auto unit = topDown.rbegin(); unit != topDown.rend(); ++unit)
        if (parent[*unit] != 0)
            ledInAll[parent[*unit]] += ledInAll[*unit] + 1;
}

void HierarchyTree::NumberRows()
{
    for (int unit = 0; unit <= unitCount; ++unit) {
        int r = 0;
        for (int child : children(unit))
            row[child] = r++;
    }
}
