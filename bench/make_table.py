#!/usr/bin/python3
"""Writes a synthetic table of units (CODE, X, Y, POP; tab-separated, CR LF) for the numpy comparison.

  make_table.py uniform N SEED FILE     places uniform in 0..400 x 0..400, masses
                                        log-uniform in 100..1e6, rounded: the law
                                        of the benchmarks' 2000-unit fixture
  make_table.py clustered N SEED FILE   places gathered around centres of Zipf-like
                                        sizes, Pareto populations: the law of the
                                        benchmarks' clustered studies

The same arguments give the same file (numpy's own generator, not the
benchmarks' draws).
"""

import sys

import numpy as np

Extent = 400.0


def Uniform(count, random):
    x = random.uniform(0.0, Extent, count)
    y = random.uniform(0.0, Extent, count)
    mass = np.round(np.exp(random.uniform(np.log(100.0), np.log(1e6), count)))
    return x, y, mass


def Clustered(count, random):
    centres = max(1, count // 100)
    centreX = Extent * (0.05 + 0.9 * random.random(centres))
    centreY = Extent * (0.05 + 0.9 * random.random(centres))
    spread = Extent * (0.002 + 0.03 * random.random(centres) * random.random(centres))
    share = 1.0 / np.arange(1, centres + 1)
    share /= share.sum()
    x, y, mass = [], [], []
    while len(x) < count:
        if random.random() < 0.1:      # the countryside, scattered over the whole frame
            px, py, base = Extent * random.random(), Extent * random.random(), 50.0
        else:
            c = random.choice(centres, p=share)
            px = centreX[c] + spread[c] * random.standard_normal()
            py = centreY[c] + spread[c] * random.standard_normal()
            base = 200.0
        if not (0.0 <= px <= Extent and 0.0 <= py <= Extent):
            continue
        x.append(px)
        y.append(py)
        mass.append(min(1e7, round(base * (1.0 - random.random()) ** (-1.0 / 1.1))))
    return np.array(x), np.array(y), np.array(mass)


def Main():
    if len(sys.argv) != 5 or sys.argv[1] not in ("uniform", "clustered"):
        sys.exit(__doc__)
    law, count, seed, path = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
    random = np.random.default_rng(seed)
    x, y, mass = (Uniform if law == "uniform" else Clustered)(count, random)
    with open(path, "w", newline="") as table:
        table.write("CODE\tX\tY\tPOP\r\n")
        for i in range(count):
            # repr: the shortest text that reads back as the same double
            table.write(f"U{i + 1}\t{float(x[i])!r}\t{float(y[i])!r}\t{int(mass[i])}\r\n")


if __name__ == "__main__":
    Main()
