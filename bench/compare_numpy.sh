#!/usr/bin/env bash
# gravicarte-batch drawing Reilly's areas against a plain numpy float64
# computation of the same raster (bench/reilly_numpy.py), both end to end and
# pinned to 2 cores: first that the two give the same cells, then the time of
# each in pairs run in turn (the batch, then numpy), their medians and the
# median of the pairs' ratios.
#
#   bench/compare_numpy.sh [BUILD_DIR] [PAIRS]      (default build, 9 pairs)
#
# Needs Debian's python3-numpy, and python3-gdal or gdal_translate (gdal-bin)
# to read the program's raster. GRAVICARTE_SIMD=sse2 or avx2 forces the
# program's instruction-set level; FRICTIONS="2 1.7" (the default) the frictions;
# CORES=0,1 (the default) the two cores both are pinned to.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
pairs=${2:-9}
frictions=${FRICTIONS:-2 1.7}
batch=$build/app/gravicarte-batch
python=/usr/bin/python3
numpyReilly=bench/reilly_numpy.py
cores=${CORES:-0,1}

[[ -x $batch ]] || { echo "No $batch: run scripts/build first." >&2; exit 2; }
$python -c 'import numpy' 2>/dev/null || { echo "No numpy for $python: apt-get install python3-numpy." >&2; exit 2; }
$python -c 'import osgeo.gdal' 2>/dev/null || command -v gdal_translate >/dev/null ||
    { echo "Neither GDAL's Python bindings nor gdal_translate: apt-get install python3-gdal." >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
$python bench/make_table.py uniform 2000 2000 "$work/uniform-2000.txt"
$python bench/make_table.py clustered 2000 2000 "$work/clustered-2000.txt"
tables=("$work/uniform-2000.txt" "$work/clustered-2000.txt" data/france-200.txt)

# Seconds of wall-clock time the command takes, pinned.
WallTime() {
    local start=$EPOCHREALTIME
    taskset -c $cores "$@" >/dev/null
    echo "$start $EPOCHREALTIME" | awk '{ printf "%.4f\n", $2 - $1 }'
}

# "median min max" of the numbers on standard input.
Spread() {
    sort -g | awk '{ v[NR] = $1 } END { m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2;
                                      printf "%.4g %.4g %.4g\n", m, v[1], v[NR] }'
}

echo "Program's instruction-set level: ${GRAVICARTE_SIMD:-the highest the processor has}; pinned to cores $cores"
echo "Both timed end to end: process start, reading the table, the raster; the batch also draws and saves"
echo "the map as PNG, numpy saves the cells as .npy. Medians of $pairs pairs run in turn."
status=0
for table in "${tables[@]}"; do
    for friction in $frictions; do
        common=(--x X --y Y --p POP --pixels 2 --friction "$friction")
        batchRun=("$batch" "$table" "${common[@]}" --layers reilly --decimal-separator . --out "$work/map.png")
        numpyRun=("$python" "$numpyReilly" "$table" "${common[@]}" --out "$work/cells.npy")
        echo
        echo "== $(basename "$table"), friction $friction"
        "${batchRun[@]}" --export-raster "$work/cells.tif"
        "$python" "$numpyReilly" "$table" "${common[@]}" --check "$work/cells.tif" || status=1

        rm -f "$work/batch" "$work/numpy" "$work/ratio"
        for _ in $(seq "$pairs"); do
            a=$(WallTime "${batchRun[@]}")
            b=$(WallTime "${numpyRun[@]}")
            echo "$a" >>"$work/batch"
            echo "$b" >>"$work/numpy"
            awk -v a="$a" -v b="$b" 'BEGIN { print b / a }' >>"$work/ratio"
        done
        read -r bm bl bh < <(Spread <"$work/batch")
        read -r nm nl nh < <(Spread <"$work/numpy")
        read -r rm rl rh < <(Spread <"$work/ratio")
        echo "batch $bm s ($bl..$bh), numpy $nm s ($nl..$nh): numpy / batch $rm x ($rl..$rh)"
    done
done
exit $status
