#!/usr/bin/python3
"""The hierarchy of centres and Reilly's cells in plain numpy, against gravicarte-batch's results.

  gravity_numpy.py STUDY.json [--raster CELLS.tif] [--lonlat TABLE [--lon LON --lat LAT]]

STUDY.json is the batch's --dump of a run with --model: the program's units
(their projected x, y and mass), its parameters (friction, minimum
attraction, interaction function, span, beta, cell side) and its results
(Dominant, Level, IsPole, MaxLevel, the map frame). From the units and the
parameters alone this program computes, in float64 and independently of the
program's code:

- the map frame fitted to the extent of x and y;
- the attachment of every unit to the heavier unit of greatest attraction
  (ties to the lowest number) when that attraction exceeds the minimum, the
  poles, and the levels by passes over the units;
- with --raster (the batch's --export-raster of the reilly layer), the unit
  of greatest attraction at each cell's sample point (the square's top-left
  corner; under the power law 1e16 on a unit), 0 where it does not exceed
  the minimum.

The attraction of unit j at distance d is Mass[j] x f(d): under the power
law f(d) = d^-b; exponential f(d) = exp(-alpha d^beta), alpha = ln 2 / span^beta;
Pareto f(d) = (1 + alpha d)^-beta, alpha = (2^(1/beta) - 1) / span.

It then compares unit by unit and cell by cell. Where float64 cannot decide
(the two greatest attractions, or the greatest and the minimum, within twice
the error bound of this program's value plus that of the program's; or, off
the power law and with a minimum below 1e-290, a greatest attraction below
1e-290, which float64 may hold as a subnormal or 0), a unit or a cell is
counted as undecided and not as a disagreement. With --lonlat it also checks
the dump's units against the table's longitudes and latitudes projected by
GDAL into the dump's system. Prints one line "RESULT ..." of counts; exit 1
on a disagreement elsewhere.
"""

import argparse
import json
import os
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from reilly_numpy import Frame, ProgramCells, ReadColumns  # noqa: E402

OnUnitAttraction = 1e16
Unit = np.finfo(np.float64).eps / 2          # 2^-53, the unit roundoff of float64
Tiny = 1e-290                                # below, a value may be subnormal or 0 in float64 only
BufferBytes = 1 << 23                        # of one rows x units buffer


def Power(d2, exponent, out):
    """d2^exponent into out, without the general power where a root or nothing serves."""
    if exponent == 1.0:
        np.copyto(out, d2)
    elif exponent == 0.5:
        np.sqrt(d2, out=out)
    else:
        np.power(d2, exponent, out=out)


class Law:
    """The interaction function, its float64 evaluation and a bound on the relative error of each value."""

    def __init__(self, study):
        self.name = study["Interaction"]
        self.friction = study["Friction"]
        self.span, self.beta = study["Span"], study["Beta"]
        if self.name == "exponential":
            self.alpha = np.log(2.0) / self.span ** self.beta
        elif self.name == "pareto":
            self.alpha = np.expm1(np.log(2.0) / self.beta) / self.span

    def Attractions(self, d2, mass, out):
        """Mass x f(d) from the squared distances d2, into out (which may be d2)."""
        with np.errstate(divide="ignore", invalid="ignore", under="ignore", over="ignore"):
            if self.name == "power":
                Power(d2, 0.5 * self.friction, out)
                np.divide(mass, out, out=out)
            elif self.name == "exponential":
                Power(d2, 0.5 * self.beta, out)
                out *= -self.alpha
                np.exp(out, out=out)
                out *= mass
            else:
                np.sqrt(d2, out=out)
                out *= self.alpha
                out += 1.0
                np.power(out, -self.beta, out=out)
                out *= mass

    def RelativeError(self, d2):
        """
        A bound, in units of 2^-53, on the relative error of this program's
        value plus the program's, at these squared distances. Each difference,
        square, sum, product and library function carries one rounding; a
        power t^p carries p times the relative error of t; exp(-x) carries x
        times the absolute error of x; (1 + alpha d)^-beta carries beta times
        the error of alpha d scaled by alpha d / (1 + alpha d), and alpha the
        cancellation in 2^(1/beta) - 1 if the program forms it directly.
        """
        if self.name == "power":
            return np.full(np.shape(d2), 3.0 * self.friction + 6.0)
        if self.name == "exponential":
            x = self.alpha * np.asarray(d2) ** (0.5 * self.beta)
            return (3.0 * self.beta + 9.0) * x + 5.0
        ad = self.alpha * np.sqrt(d2)
        scaled = ad / (1.0 + ad)
        return self.beta * (scaled * (self.beta / np.log(2.0) + 8.0) + 2.0) + 3.0


def Undecided(law, greatest, greatestD2, second, secondD2, minAttraction):
    """Where float64 cannot tell the two greatest apart, or the greatest from the minimum."""
    bound = 2.0 * Unit * law.RelativeError(greatestD2) * np.abs(greatest)
    secondBound = 2.0 * Unit * law.RelativeError(secondD2) * np.abs(np.where(np.isfinite(second), second, 0.0))
    # a tie matters only where the greatest is above the minimum: elsewhere nobody wins
    nearTie = (greatest - second <= bound + secondBound) & (greatest > minAttraction)
    nearThreshold = np.abs(greatest - minAttraction) <= bound + 2.0 * Unit * abs(minAttraction) * 8.0
    undecided = (nearTie | nearThreshold) & (greatest > 0.0)   # only a positive attraction wins
    if law.name != "power" and minAttraction < Tiny:   # above it, a greatest below Tiny is not above it in both
        undecided |= greatest < Tiny
    return undecided


# ---- the hierarchy ----

def Attachment(x, y, mass, law, minAttraction):
    """
    Dominant (1-based) of every unit, whether float64 leaves it undecided,
    and the number of units whose heavier unit lies on them under the power
    law (the program's division by zero). The units are taken in decreasing
    mass, so that the heavier units of each are the first ones.
    """
    n = x.size
    order = np.argsort(-mass, kind="stable")
    sx, sy, sm = x[order], y[order], mass[order]
    numbers = order + 1
    heavier = np.searchsorted(-sm, -sm, side="left")   # units strictly heavier than each, in that order
    dominant = np.arange(1, n + 1)
    undecided = np.zeros(n, dtype=bool)
    onUnit = 0
    rows = max(1, BufferBytes // (8 * max(1, n)))
    for start in range(0, n, rows):
        stop = min(n, start + rows)
        width = heavier[stop - 1]
        if width == 0:
            continue
        count = stop - start
        d2 = np.subtract.outer(sx[start:stop], sx[:width])
        d2 *= d2
        dy = np.subtract.outer(sy[start:stop], sy[:width])
        dy *= dy
        d2 += dy
        candidate = np.arange(width)[None, :] < heavier[start:stop, None]
        if law.name == "power":
            onUnit += int((candidate & (d2 == 0.0)).sum())
        a = dy
        law.Attractions(d2, sm[None, :width], a)
        a[~candidate] = 0.0
        lines = np.arange(count)
        greatest = a.max(axis=1)
        best = np.where(a == greatest[:, None], numbers[None, :width], n + 1).min(axis=1)
        # the column of the best unit: the first column holding the greatest value and that number
        column = np.argmax((a == greatest[:, None]) & (numbers[None, :width] == best[:, None]), axis=1)
        greatestD2 = d2[lines, column]
        a[lines, column] = -np.inf
        secondColumn = np.argmax(a, axis=1)
        second = a[lines, secondColumn]
        secondD2 = d2[lines, secondColumn]
        attached = greatest > minAttraction
        units = order[start:stop]
        dominant[units] = np.where(attached, best, units + 1)
        undecided[units] = (Undecided(law, greatest, greatestD2, second, secondD2, minAttraction)
                            & (heavier[start:stop] > 0))   # without a heavier unit, on itself for sure
    return dominant, undecided, onUnit


def Levels(dominant):
    """Level of every unit and MaxLevel by passes over the units, as the program describes them."""
    n = dominant.size
    pole = dominant == np.arange(1, n + 1)
    level = [1] * n
    target = (dominant - 1).tolist()
    isPole = pole.tolist()
    passNumber = 1
    while True:
        finished = True
        passNumber += 1
        for i in range(n):
            if not isPole[i] and level[i] == passNumber - 1:
                level[target[i]] = passNumber
                if not isPole[target[i]]:
                    finished = False
        if finished:
            break
    return np.array(level), pole, passNumber


# ---- Reilly's cells ----

def CellAttractions(frame, x, y, mass, law):
    """
    The cells column by column, rows top to bottom, in chunks: (start, stop,
    squared distances, attractions), chunk rows x units (1e16 for a unit on
    a cell's point under the power law), in buffers the next chunk reuses.
    """
    cellX = np.repeat(frame.SampleX(), frame.rows)
    cellY = np.tile(frame.SampleY(), frame.columns)
    count, n = cellX.size, x.size
    chunk = max(1, BufferBytes // (8 * max(1, n)))
    d2 = np.empty((chunk, n))
    a = np.empty((chunk, n))
    for start in range(0, count, chunk):
        stop = min(count, start + chunk)
        rows = stop - start
        d, t = d2[:rows], a[:rows]
        np.subtract.outer(cellX[start:stop], x, out=d)
        d *= d
        np.subtract.outer(cellY[start:stop], y, out=t)
        t *= t
        d += t
        law.Attractions(d, mass[None, :], t)
        if law.name == "power":                           # the others give Mass x f(0) = Mass
            t[d == 0.0] = OnUnitAttraction
        yield start, stop, d, t


def Cells(frame, x, y, mass, law, minAttraction):
    """Each cell's unit (1-based, 0 unpainted) and whether float64 leaves it undecided, rows x columns."""
    count, n = frame.columns * frame.rows, x.size
    best = np.empty(count, dtype=np.int64)
    undecided = np.empty(count, dtype=bool)
    for start, stop, d, t in CellAttractions(frame, x, y, mass, law):
        lines = np.arange(stop - start)
        k = np.argmax(t, axis=1)                          # the first of equal maxima: the lowest number
        greatest = t[lines, k]
        greatestD2 = d[lines, k]
        t[lines, k] = -np.inf
        k2 = np.argmax(t, axis=1) if n > 1 else k
        second = t[lines, k2] if n > 1 else np.full(stop - start, -np.inf)
        secondD2 = d[lines, k2]
        best[start:stop] = np.where(greatest > minAttraction, k + 1, 0)
        undecided[start:stop] = Undecided(law, greatest, greatestD2, second, secondD2, minAttraction)
    shape = (frame.columns, frame.rows)
    return best.reshape(shape).T, undecided.reshape(shape).T


# ---- the comparison ----

def CompareProjection(path, names, study, x, y):
    """The largest distance between the dump's units and the table's longitudes and latitudes projected by GDAL."""
    from osgeo import osr
    lon, lat = ReadColumns(path, names, "\t", True)
    source, target = osr.SpatialReference(), osr.SpatialReference()
    source.ImportFromEPSG(4326)
    target.ImportFromWkt(study["CRS"])
    for system in (source, target):
        system.SetAxisMappingStrategy(osr.OAMS_TRADITIONAL_GIS_ORDER)
    projected = np.array(osr.CoordinateTransformation(source, target).TransformPoints(np.column_stack([lon, lat])))
    gap = float(np.hypot(projected[:, 0] - x, projected[:, 1] - y).max())
    print(f"projection: the units lie at most {gap:.3g} m from the table's places projected by GDAL")
    return gap <= 1e-3


def CompareFrame(frame, study):
    ours = (frame.xmin, frame.ymin, frame.scale, frame.mapWidth, frame.mapHeight)
    theirs = (study["Xmin"], study["Ymin"], study["Scale"], study["MapWidth"], study["MapHeight"])
    if ours != theirs:
        print(f"DISAGREE: frame (Xmin, Ymin, Scale, MapWidth, MapHeight) {theirs}, expected {ours}")
        return False
    return True


def ReadStudy(path):
    """The batch's --dump: the study, its units' x, y and mass, its interaction function and a text naming it."""
    with open(path, encoding="utf-8") as dump:
        study = json.load(dump)
    units = study["units"]
    x = np.array([u["x"] for u in units], dtype=np.float64)
    y = np.array([u["y"] for u in units], dtype=np.float64)
    mass = np.array([u["mass"] for u in units], dtype=np.float64)
    law = Law(study)
    parameters = (f"{law.name} span {law.span} beta {law.beta}"
                  if law.name != "power" else f"power friction {law.friction}")
    return study, x, y, mass, law, parameters


def Main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("study", help="the batch's --dump, of a run with --model")
    parser.add_argument("--raster", help="the batch's --export-raster of the reilly layer")
    parser.add_argument("--lonlat", metavar="TABLE", help="the table of the run, its places in degrees, to check the projection")
    parser.add_argument("--lon", default="LON")
    parser.add_argument("--lat", default="LAT")
    args = parser.parse_args()

    study, x, y, mass, law, parameters = ReadStudy(args.study)
    units = study["units"]
    minAttraction = study["MinAttraction"]
    print(f"{os.path.basename(args.study)}: {x.size} units, {parameters}, minimum attraction {minAttraction}")
    ok = CompareFrame(Frame(x, y, study["AreaPixels"]), study)
    if args.lonlat:
        ok = CompareProjection(args.lonlat, [args.lon, args.lat], study, x, y) and ok

    dominant, undecided, onUnit = Attachment(x, y, mass, law, minAttraction)
    programDominant = np.array([u["dominant"] for u in units])
    programLevel = np.array([u["level"] for u in units])
    programPole = np.array([u["pole"] for u in units])
    differ = dominant != programDominant
    wrong = differ & ~undecided
    print(f"hierarchy: {x.size} units, undecided by float64 {int(undecided.sum())}"
          f" (agreeing anyway {int((undecided & ~differ).sum())}), disagreeing {int(wrong.sum())}")
    if onUnit:
        print(f"DISAGREE: {onUnit} units have a heavier unit on them: the program should have stopped")
        ok = False
    for i in np.nonzero(wrong)[0][:10]:
        print(f"  unit {i + 1} ({units[i]['code']}): program Dominant {programDominant[i]}, numpy {dominant[i]}")
    # The levels of the program's own attachments, so that an undecided unit does not hide a fault of the passes.
    level, pole, maxLevel = Levels(programDominant)
    levelsAgree = (np.array_equal(level, programLevel) and np.array_equal(pole, programPole)
                   and maxLevel == study["MaxLevel"])
    print(f"levels and poles of the program's attachments: {'the same' if levelsAgree else 'DIFFERENT'}"
          f" (MaxLevel {study['MaxLevel']}, poles {int(programPole.sum())})")
    ok = ok and not wrong.any() and levelsAgree
    result = (f"RESULT units {x.size} undecided {int(undecided.sum())} agree-anyway {int((undecided & ~differ).sum())}"
              f" disagree {int(wrong.sum())} maxlevel {study['MaxLevel']} poles {int(programPole.sum())}")

    if args.raster:
        frame = Frame(x, y, study["AreaPixels"])
        cells, cellsUndecided = Cells(frame, x, y, mass, law, minAttraction)
        program, _ = ProgramCells(args.raster)
        if program.shape != cells.shape:
            print(f"DISAGREE: the program's raster is {program.shape[1]} x {program.shape[0]} cells")
            return 1
        cellsDiffer = cells != program
        cellsWrong = cellsDiffer & ~cellsUndecided
        print(f"cells: {cells.size}, painted {int((program > 0).sum())}, undecided by float64"
              f" {int(cellsUndecided.sum())} (agreeing anyway {int((cellsUndecided & ~cellsDiffer).sum())}),"
              f" disagreeing {int(cellsWrong.sum())}")
        for r, c in list(zip(*np.nonzero(cellsWrong)))[:10]:
            print(f"  cell (column {c + 1}, row {r + 1}): program unit {program[r, c]}, numpy unit {cells[r, c]}")
        ok = ok and not cellsWrong.any()
        result += (f" cells {cells.size} painted {int((program > 0).sum())} cells-undecided"
                   f" {int(cellsUndecided.sum())} cells-agree-anyway {int((cellsUndecided & ~cellsDiffer).sum())}"
                   f" cells-disagree {int(cellsWrong.sum())}")
    print(result)
    print("AGREE" if ok else "DISAGREE")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(Main())
