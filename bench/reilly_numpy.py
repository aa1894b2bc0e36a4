#!/usr/bin/python3
"""Reilly's influence raster in plain numpy float64, for comparison with gravicarte-batch.

Reads a table as the batch does (tab-separated by default, a header line of
column names, the first column of each name), fits the map frame to the
extent of X and Y, and gives every cell of the raster the number of the unit
whose attraction Mass / d^Friction is greatest at the cell's sample point
(1e16 on a unit, ties to the lowest number, 0 where the greatest attraction
does not exceed the minimum). The cells are computed in chunks of cells
against all units at once, with an argmax over the units.

  reilly_numpy.py TABLE --x X --y Y --p P [--pixels A] [--friction B] --out CELLS.npy
      writes the cells as a rows x columns array of unit numbers (row 0 at
      the top of the map), the layout of the batch's --export-raster.
  reilly_numpy.py TABLE ... --check PROGRAM.tif
      compares with the program's raster and prints the agreement; exit 1 on
      a disagreement at a cell that float64 decides.
"""

import argparse
import sys

import numpy as np

MapSide = 400          # pixels of the longer side of the extent
OnUnitAttraction = 1e16
ChunkBytes = 1 << 20   # of one cells x units buffer: two of them stay in the caches


def ReadColumns(path, names, separator, hasHeader):
    """The columns of these names (or 1-based numbers without a header) as float64 arrays."""
    with open(path, encoding="latin-1", newline="") as table:
        lines = table.read().replace("\r\n", "\n").replace("\r", "\n").split("\n")
    rows = [line.split(separator) for line in lines if line != ""]
    if hasHeader:
        header, rows = rows[0], rows[1:]
        indices = [header.index(name) for name in names]
    else:
        indices = [int(name) - 1 for name in names]
    return [np.array([float(row[i]) for row in rows]) for i in indices]


class Frame:
    """The map frame fitted to the extent of the units, and the raster's sample points."""

    def __init__(self, x, y, pixels):
        self.xmin, xmax = x.min(), x.max()
        self.ymin, ymax = y.min(), y.max()
        rangeX, rangeY = xmax - self.xmin, ymax - self.ymin
        sx, sy = MapSide / rangeX, MapSide / rangeY
        self.scale = sy if sx >= sy else sx
        self.invScale = 1.0 / self.scale
        self.mapWidth = int(round(rangeX * self.scale))    # Python rounds half to even
        self.mapHeight = int(round(rangeY * self.scale))
        self.pixels = pixels
        self.columns = int(round(self.mapWidth / pixels)) + 1
        self.rows = int(round(self.mapHeight / pixels)) + 1

    def SampleX(self):
        c = np.arange(1, self.columns + 1, dtype=np.float64)
        return self.xmin + (self.pixels * (c - 0.5)) * self.invScale

    def SampleY(self):
        r = np.arange(1, self.rows + 1, dtype=np.float64)
        return self.ymin + (self.mapHeight - self.pixels * (r - 0.5)) * self.invScale


def Attractions(cellX, cellY, ux, uy, mass, friction, a, dy):
    """Mass / d^Friction of every unit at every cell into a (cells x units), 1e16 where d is 0."""
    np.subtract.outer(cellX, ux, out=a)
    a *= a
    np.subtract.outer(cellY, uy, out=dy)
    dy *= dy
    a += dy                                  # d^2
    onUnit = a == 0.0
    with np.errstate(divide="ignore", invalid="ignore"):
        a **= 0.5 * friction                 # d^Friction; numpy skips the power at Friction 2
        np.divide(mass, a, out=a)
    a[onUnit] = OnUnitAttraction


def ReillyCells(frame, ux, uy, mass, friction, minAttraction, withRunnerUp=False):
    """Each cell's best unit (1-based, 0 unpainted) as rows x columns; with the two greatest attractions."""
    cellX = np.repeat(frame.SampleX(), frame.rows)   # cells column by column, rows top to bottom
    cellY = np.tile(frame.SampleY(), frame.columns)
    count = cellX.size
    best = np.empty(count, dtype=np.int64)
    greatest = np.empty(count)
    second = np.full(count, -np.inf)
    chunk = max(1, ChunkBytes // (8 * max(1, ux.size)))
    buffers = np.empty((2, chunk, ux.size))          # reused: no allocation in the loop
    for start in range(0, count, chunk):
        stop = min(count, start + chunk)
        a, dy = buffers[0, : stop - start], buffers[1, : stop - start]
        Attractions(cellX[start:stop], cellY[start:stop], ux, uy, mass, friction, a, dy)
        k = np.argmax(a, axis=1)                     # the first of equal maxima: the lowest number
        lines = np.arange(stop - start)
        best[start:stop] = k
        greatest[start:stop] = a[lines, k]
        if withRunnerUp and ux.size > 1:
            a[lines, k] = -np.inf
            second[start:stop] = a.max(axis=1)
    cells = np.where(greatest > minAttraction, best + 1, 0)
    shape = (frame.columns, frame.rows)
    cells = cells.reshape(shape).T
    if not withRunnerUp:
        return cells
    return cells, greatest.reshape(shape).T, second.reshape(shape).T


def ProgramCells(path):
    """The unit numbers of the program's GeoTIFF (rows x columns, 0 unpainted) and its geotransform."""
    try:
        from osgeo import gdal
    except ImportError:
        return ProgramCellsByTranslate(path)
    dataset = gdal.Open(path)
    return dataset.GetRasterBand(1).ReadAsArray().astype(np.int64), dataset.GetGeoTransform()


def ProgramCellsByTranslate(path):
    """The same through gdal_translate's XYZ text, without GDAL's Python bindings."""
    import subprocess
    import tempfile
    with tempfile.NamedTemporaryFile(suffix=".xyz") as xyz:
        subprocess.run(["gdal_translate", "-q", "-of", "XYZ", path, xyz.name], check=True)
        x, y, value = np.loadtxt(xyz.name, unpack=True)
    columns = np.unique(x).size
    side = x[1] - x[0]
    # XYZ gives the pixels' centres; the geotransform gives the top-left corner.
    transform = (x[0] - side / 2, side, 0.0, y[0] + side / 2, 0.0, -side)
    return value.reshape(-1, columns).astype(np.int64), transform


def UndecidedByFloat64(greatest, second, minAttraction, friction):
    """
    Cells whose best unit or whose painting float64 cannot prove: the two
    greatest attractions, or the greatest and the minimum, closer than the
    error of the float64 attraction plus that of the program's, which rounds
    an extended-precision value. Each difference and square carries one
    rounding, the power amplifies the squared distance's by Friction / 2, the
    power and the division one each: below (4 + 2 Friction) x 2^-53 of a value,
    taken for both values and doubled for margin.
    """
    tolerance = (16 + 8 * friction) * np.finfo(np.float64).eps / 2
    scale = np.abs(greatest)
    nearTie = (greatest - second) <= tolerance * scale
    nearThreshold = np.abs(greatest - minAttraction) <= tolerance * np.maximum(scale, abs(minAttraction))
    return nearTie | nearThreshold


def Check(args, frame, ux, uy, mass):
    cells, greatest, second = ReillyCells(frame, ux, uy, mass, args.friction, args.min_attraction, True)
    program, transform = ProgramCells(args.check)
    print(f"cells: {frame.columns} x {frame.rows} = {cells.size}, units: {ux.size}, friction {args.friction}")
    if program.shape != cells.shape:
        print(f"DISAGREE: the program's raster is {program.shape[1]} x {program.shape[0]} cells")
        return 1
    expected = (frame.SampleX()[0], frame.pixels * frame.invScale, frame.SampleY()[0])
    given = (transform[0], transform[1], transform[3])
    if not np.allclose(expected, given, rtol=1e-12, atol=0):
        print(f"DISAGREE: the program's raster starts at {given}, expected {expected}")
        return 1
    undecided = UndecidedByFloat64(greatest, second, args.min_attraction, args.friction)
    differ = cells != program
    decidedDiffer = differ & ~undecided
    print(f"undecided by float64 (near ties): {int(undecided.sum())},"
          f" of which the program and numpy still agree at {int((undecided & ~differ).sum())}")
    print(f"decided cells: {int((~undecided).sum())}, agreeing: {int((~undecided & ~differ).sum())},"
          f" disagreeing: {int(decidedDiffer.sum())}")
    for r, c in list(zip(*np.nonzero(decidedDiffer)))[:10]:
        print(f"  cell (column {c + 1}, row {r + 1}): program unit {program[r, c]}, numpy unit {cells[r, c]}")
    print("AGREE" if not decidedDiffer.any() else "DISAGREE")
    return 1 if decidedDiffer.any() else 0


def Main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("table")
    parser.add_argument("--x", required=True)
    parser.add_argument("--y", required=True)
    parser.add_argument("--p", required=True)
    parser.add_argument("--sep", default="tab")
    parser.add_argument("--no-header", action="store_true")
    parser.add_argument("--pixels", type=int, default=8)
    parser.add_argument("--friction", type=float, default=2.0)
    parser.add_argument("--min-attraction", type=float, default=0.0)
    output = parser.add_mutually_exclusive_group(required=True)
    output.add_argument("--out", help="the cells as .npy")
    output.add_argument("--check", metavar="PROGRAM.tif", help="the program's --export-raster")
    args = parser.parse_args()

    separator = "\t" if args.sep == "tab" else args.sep
    ux, uy, mass = ReadColumns(args.table, [args.x, args.y, args.p], separator, not args.no_header)
    frame = Frame(ux, uy, args.pixels)
    if args.check:
        return Check(args, frame, ux, uy, mass)
    np.save(args.out, ReillyCells(frame, ux, uy, mass, args.friction, args.min_attraction))
    return 0


if __name__ == "__main__":
    sys.exit(Main())
