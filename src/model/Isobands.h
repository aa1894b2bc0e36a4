#pragma once

#include <vector>

/** A point of the sample lattice: column and row from 0, rows downwards, fractions between samples. */
struct LatticePoint {
    double Column = 0.0;
    double Row = 0.0;

    bool operator==(const LatticePoint&) const = default;
};

/** A closed ring, its first point not repeated. */
using LatticeRing = std::vector<LatticePoint>;

/** One connected piece of a band: its outer ring, then its holes. */
struct BandPolygon {
    std::vector<LatticeRing> Rings;
};

/**
 * The region of one class: the values v with Lower < v <= Upper, a value on
 * a break falling to the lower class; the first class also takes the values
 * up to its Lower, the last those above its Upper. Outer rings have a
 * positive shoelace area in (column, row), holes a negative one.
 */
struct Isoband {
    int Class = 0;  // 1 for the band of breaks[0]..breaks[1]
    double Lower = 0.0;
    double Upper = 0.0;
    std::vector<BandPolygon> Polygons;
};

/**
 * Marching squares over the lattice of sample points: values[c * rows + r]
 * is the value at column c and row r, both from 0; between samples the value
 * runs linearly along the lattice's edges, so that band edges are isolines
 * interpolated between samples, not the cells' stairs. A square whose four
 * corners straddle a break twice (a saddle) joins the corners on the side of
 * the mean of its corners. The bands tile the lattice's rectangle; breaks
 * rise, at least two of them, and an empty class (two equal breaks past the
 * first) has no polygon. One band per class, classes in order.
 */
std::vector<Isoband> TraceIsobands(int columns, int rows, const std::vector<double>& values,
                                   const std::vector<double>& breaks);

/** The shoelace area of a ring: positive for an outer ring, negative for a hole. */
double RingArea(const LatticeRing& ring);
