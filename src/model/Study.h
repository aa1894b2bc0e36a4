#pragma once

#include "platform/RandomSource.h"
#include "platform/TextTable.h"

#include <array>
#include <cassert>
#include <string>

constexpr int MaxUnits = 2000;

/** A per-unit array: element i belongs to unit i, for i in 1..MaxUnits. */
template <typename T>
class UnitArray {
public:
    T& operator[](int unit)
    {
        assert(unit >= 1 && unit <= MaxUnits);
        return items[unit - 1];
    }
    const T& operator[](int unit) const
    {
        assert(unit >= 1 && unit <= MaxUnits);
        return items[unit - 1];
    }
    /** Contiguous storage of units 1..MaxUnits, for vectorised loops. */
    const T* Data() const { return items.data(); }

private:
    std::array<T, MaxUnits> items{};
};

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
    int AreaPixels = 0;
    int MaxLevel = 0;

    /** Row 0 the column names, column 0 the row numbers ("NUM" in the corner), cell (c, i) field c of unit i. */
    TextTable Data;
    RandomSource Random;
};

/** Returns the program's one study. */
Study& TheStudy();

/** Puts the study back to its state at program start (for tests). */
void ResetStudy();

/**
 * The colour draw: for units 1..UnitCount in order, three draws below 55,
 * plus 200, give red, then blue, then green; ColorsMade becomes true.
 */
void DrawColors(Study& study);
