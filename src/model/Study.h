#pragma once

#include "model/BaseMap.h"
#include "model/Interaction.h"
#include "platform/RandomSource.h"
#include "platform/TextTable.h"

#include <algorithm>
#include <cassert>
#include <memory>
#include <string>
#include <utility>
#include <vector>

/** The most units a study holds: a larger table is refused when it is confirmed. */
constexpr int MaxUnits = 1000000;

/**
 * A per-unit array: element i belongs to unit i, for i in 1..Size(). It
 * grows with the study and never shrinks, so that after a smaller table the
 * elements beyond its units keep what they last held. New elements are
 * zero, empty or false.
 */
template <typename T>
class UnitArray {
public:
    UnitArray() = default;
    explicit UnitArray(int size) { Grow(size); }
    UnitArray(const UnitArray& other) : UnitArray(other.size)
    {
        std::copy_n(other.items.get(), size, items.get());
    }
    UnitArray(UnitArray&& other) noexcept
        : items(std::move(other.items)), size(std::exchange(other.size, 0))
    {
    }
    UnitArray& operator=(UnitArray other) noexcept
    {
        std::swap(items, other.items);
        std::swap(size, other.size);
        return *this;
    }

    int Size() const { return size; }

    /**
     * Makes room for at least units 1..count; a smaller count changes
     * nothing. Growing a little adds half the size, so that growing unit
     * by unit stays linear.
     */
    void Grow(int count)
    {
        if (count <= size)
            return;
        const int grownSize = std::max(count, size + size / 2);
        // Allocated before anything moves, so that running out of memory leaves the array as it was.
        auto grown = std::make_unique<T[]>(static_cast<std::size_t>(grownSize));
        std::move(items.get(), items.get() + size, grown.get());
        items = std::move(grown);
        size = grownSize;
    }

    T& operator[](int unit)
    {
        assert(unit >= 1 && unit <= size);
        return items[unit - 1];
    }
    const T& operator[](int unit) const
    {
        assert(unit >= 1 && unit <= size);
        return items[unit - 1];
    }

    /** The unit's value, or the start value (zero, empty, false) for a unit the array never held. */
    T ValueOrStart(int unit) const
    {
        assert(unit >= 1);
        return unit <= size ? items[unit - 1] : T{};
    }

    /** Contiguous storage of units 1..Size(), unit i at index i - 1, for vectorised loops. */
    T* Data() { return items.get(); }
    const T* Data() const { return items.get(); }

private:
    std::unique_ptr<T[]> items;
    int size = 0;
};

/** A copy of units 1..count of the array, sized to them. */
template <typename T>
UnitArray<T> FirstUnits(const UnitArray<T>& values, int count)
{
    UnitArray<T> copy(count);
    std::copy_n(values.Data(), count, copy.Data());
    return copy;
}

/**
 * The one set of units the program works on: the confirmed table, the
 * columns read from it, the model's parameters and results, the unit
 * colours and the random source. Every field starts zero, empty or false.
 */
struct Study {
    int UnitCount = 0;
    UnitArray<std::string> Codes;
    UnitArray<double> XCoord;
    UnitArray<double> YCoord;
    UnitArray<double> Mass;
    UnitArray<int> Dominant;
    UnitArray<int> Level;
    UnitArray<bool> IsPole;
    UnitArray<int> ColorR;
    UnitArray<int> ColorG;
    UnitArray<int> ColorB;

    bool CodesChosen = false;
    bool XChosen = false;
    bool YChosen = false;
    bool MassChosen = false;
    bool ColorsMade = false;
    bool ModelDone = false;

    double Friction = 0.0;
    double MinAttraction = 0.0;
    // The interaction function; Span and Beta serve the exponential and Pareto ones.
    DecayKind Decay = DecayKind::Power;
    double Span = 0.0;
    double Beta = 0.0;
    int AreaPixels = 0;
    int MaxLevel = 0;
    // Which confirmed table the units are the rows of: 1 for the first, one more for each; 0 before any.
    int TableNumber = 0;

    // Coordinate systems, as WKT: that of the table's X and Y ("" for planar
    // coordinates of no known system), the planar one the user asked to
    // compute in (as typed, "" for the automatic one), and the one XCoord
    // and YCoord are in once both are chosen.
    std::string CrsOfTable;
    std::string CrsForComputation;
    std::string CrsInForce;

    BaseMap Base;  // kept until another is chosen

    /** Row 0 the column names, column 0 the row numbers ("NUM" in the corner), cell (c, i) field c of unit i. */
    TextTable Data;
    RandomSource Random;
};

/** The study's interaction function: its kind with Friction, Span and Beta. */
inline Interaction InteractionOf(const Study& study)
{
    return Interaction{study.Decay, study.Friction, study.Span, study.Beta};
}

/** Returns the program's one study. */
Study& TheStudy();

/** Puts the study back to its state at program start (for tests). */
void ResetStudy();

/**
 * Makes every per-unit array hold units 1..count, then sets UnitCount.
 * Running out of memory leaves the study as it was.
 */
void SetUnitCount(Study& study, int count);

/**
 * Gives every unit the code made for it. All codes are made before the
 * first one changes, so that running out of memory leaves them as they were.
 */
template <typename MakeCode>
void ReplaceCodes(Study& study, MakeCode makeCode)
{
    std::vector<std::string> codes(static_cast<std::size_t>(study.UnitCount));
    for (int unit = 1; unit <= study.UnitCount; ++unit)
        codes[unit - 1] = makeCode(unit);
    for (int unit = 1; unit <= study.UnitCount; ++unit)
        study.Codes[unit].swap(codes[unit - 1]);
}

/** The code a unit goes by (of a study or of a map's units): its own once the code column is chosen, else its number. */
template <typename Units>
std::string UnitCode(const Units& units, int unit)
{
    return units.CodesChosen ? units.Codes[unit] : std::to_string(unit);
}

/**
 * The colour draw: for units 1..UnitCount in order, three draws below 55,
 * plus 200, give red, then blue, then green; ColorsMade becomes true.
 */
void DrawColors(Study& study);
