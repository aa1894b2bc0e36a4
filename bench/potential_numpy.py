#!/usr/bin/python3
"""Stewart's potential in plain numpy, against gravicarte-batch's raster of it.

  potential_numpy.py STUDY.json VALUES.tif

STUDY.json is the batch's --dump of a run with the potential layer (its
units' projected x, y and mass, the interaction function, the cell side, the
class method and count, and the program's class bounds); VALUES.tif its
--export-raster of that layer (64-bit floats). From the units and the
parameters alone this program computes, in float64 and independently of the
program's code, the potential sum_j Mass[j] x f(d_j) at each cell's sample
point (the square's top-left corner; under the power law a unit on the point
counts 1e16), the class bounds of those values (equal intervals between the
lowest and the highest, or the values of ranks ceil(i n / N), the cells on a
unit left out) and each cell's class (the first bound at or above its value).

It then checks that every value of the program lies within its stated bound
of numpy's (2^-12 relative, plus numpy's own rounding), that the bounds agree
to within numpy's rounding, and that every cell falls in the same class,
except where a value lies so near a bound that the exported value cannot
tell (the program decides those cells on their literal values, which it does
not export): those are counted apart. Prints one line "RESULT ..."; exit 1 on
a disagreement.
"""

import argparse
import os
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from gravity_numpy import CellAttractions, ReadStudy, Tiny  # noqa: E402
from reilly_numpy import Frame  # noqa: E402

StatedBound = 2.0 ** -12


def Potentials(frame, x, y, mass, law):
    """The potential at each cell and whether its point lies on a unit, rows x columns."""
    count = frame.columns * frame.rows
    values = np.empty(count)
    onUnit = np.zeros(count, dtype=bool)
    for start, stop, d, t in CellAttractions(frame, x, y, mass, law):
        if law.name == "power":
            onUnit[start:stop] = (d == 0.0).any(axis=1)
        values[start:stop] = t.sum(axis=1)
    shape = (frame.columns, frame.rows)
    return values.reshape(shape).T, onUnit.reshape(shape).T


def Bounds(values, method, n):
    ordered = np.sort(values)
    lowest, highest = ordered[0], ordered[-1]
    if method == "quantile":
        ranks = [(i * ordered.size + n - 1) // n for i in range(1, n)]
        inner = [ordered[r - 1] for r in ranks]
    else:
        step = highest / n - lowest / n
        inner = [min(lowest + step * i, highest) for i in range(1, n)]
    return np.array([lowest, *inner, highest])


def Classes(values, bounds):
    """The first of b1..b(N-1) at or above the value, else class N."""
    return np.minimum(np.searchsorted(bounds[1:-1], values, side="left") + 1, bounds.size - 1)


def Main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("study", help="the batch's --dump of a run with the potential layer")
    parser.add_argument("raster", help="the batch's --export-raster of that layer")
    args = parser.parse_args()

    study, x, y, mass, law, parameters = ReadStudy(args.study)
    method, n = study["ClassMethod"], study["Classes"]
    print(f"{os.path.basename(args.study)}: {x.size} units, {parameters}, {n} classes by {method}")

    from osgeo import gdal
    dataset = gdal.Open(args.raster)  # kept while its band is read: GDAL frees the band with it
    program = dataset.GetRasterBand(1).ReadAsArray().astype(np.float64)
    frame = Frame(x, y, study["AreaPixels"])
    ours, onUnit = Potentials(frame, x, y, mass, law)
    if program.shape != ours.shape:
        print(f"DISAGREE: the program's raster is {program.shape[1]} x {program.shape[0]} cells")
        return 1

    # numpy's own sum of positive terms: each term within a few dozen u
    # (RelativeError), the pairwise sum within log2(n) u more.
    d2Bound = float(np.max(RelativeErrorOfTerms(law)))
    numpyBound = (d2Bound + np.log2(max(2, x.size)) + 2) * 2.0 ** -53
    # Below Tiny float64 holds a sum as a subnormal number or 0, as the
    # roundings fall: those values agree within Tiny.
    gap = np.abs(program - ours)
    valuesWrong = int((gap > (StatedBound + numpyBound) * np.abs(ours) + Tiny).sum())
    normal = np.abs(ours) >= Tiny
    worst = float((gap[normal] / np.abs(ours[normal])).max()) if normal.any() else 0.0
    print(f"values: {ours.size} cells ({int((~normal).sum())} below {Tiny:g}), the largest relative"
          f" difference {worst:.3g} (stated bound {StatedBound:.3g}), beyond it {valuesWrong}")

    ours_bounds = Bounds(ours[~onUnit], method, n)
    programBounds = np.array(study["ClassBounds"])
    boundsAgree = programBounds.size == ours_bounds.size and bool(np.all(
        np.abs(programBounds - ours_bounds) <= 64 * numpyBound * np.abs(ours_bounds) + Tiny))
    normalBounds = np.abs(ours_bounds) >= Tiny
    boundsGap = float(np.max(np.abs(programBounds - ours_bounds)[normalBounds] / np.abs(ours_bounds[normalBounds])))
    print(f"class bounds: {ours_bounds.size}, the largest relative difference {boundsGap:.3g}")

    # A cell whose value lies within the two bounds' uncertainty of a class
    # bound cannot be placed from the exported value alone.
    margin = (StatedBound + 2 * numpyBound) * np.abs(ours)
    near = np.zeros(ours.shape, dtype=bool)
    for b in ours_bounds[1:-1]:
        near |= np.abs(ours - b) <= margin + 64 * numpyBound * abs(b) + 2 * Tiny
    numpyClasses = Classes(ours, ours_bounds)
    programClasses = Classes(program, programBounds)
    differ = numpyClasses != programClasses
    classesWrong = int((differ & ~near).sum())
    print(f"classes: {ours.size} cells, near a bound {int(near.sum())}"
          f" (agreeing anyway {int((near & ~differ).sum())}), disagreeing elsewhere {classesWrong}")

    ok = valuesWrong == 0 and boundsAgree and classesWrong == 0
    print(f"RESULT cells {ours.size} worst {worst:.3g} beyond {valuesWrong} bounds-gap {boundsGap:.3g}"
          f" near {int(near.sum())} near-agree {int((near & ~differ).sum())} classes-disagree {classesWrong}")
    print("AGREE" if ok else "DISAGREE")
    return 0 if ok else 1


def RelativeErrorOfTerms(law):
    """numpy's relative error of a term, in u, at the largest distance that matters (Law.RelativeError)."""
    if law.name == "power":
        return law.RelativeError(np.array([1.0]))
    # Far terms are tiny beside the near ones; their error matters only in
    # proportion, so the bound at the span's scale covers the sum.
    return law.RelativeError(np.array([(4 * law.span) ** 2]))


if __name__ == "__main__":
    sys.exit(Main())
