#!/usr/bin/env bash
# gravicarte-batch's hierarchy, Reilly cells and Stewart potential on real
# tables of 26,000 to 43,000 places (bench/real_tables.py) against an
# independent numpy computation (bench/gravity_numpy.py,
# bench/potential_numpy.py), at several frictions, minimum attractions,
# interaction functions and class methods.
#
#   bench/check_real_tables.sh [BUILD_DIR] [TABLES_DIR]
#
# Without TABLES_DIR the tables are fetched and written into a scratch
# folder (npm needed). The batch projects the longitudes and latitudes
# (--crs lonlat) and runs at every instruction-set level the processor has,
# which must give the same files; numpy reads the projected units from the
# batch's --dump (and checks them against the table's places projected by
# GDAL), then the batch's results and its --export-raster. JOBS (default 3)
# checks run side by side; each takes numpy about a minute of one core.
# Needs Debian's python3-numpy and python3-gdal. Exit 1 on a
# disagreement outside the cases float64 cannot decide.
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build}")
batch=$build/app/gravicarte-batch
python=/usr/bin/python3
jobs=${JOBS:-3}

[[ -x $batch ]] || { echo "No $batch: run scripts/build first." >&2; exit 2; }
$python -c 'import numpy' 2>/dev/null || { echo "No numpy for $python: apt-get install python3-numpy." >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if [[ -n ${2:-} ]]; then
    tables=$(realpath "$2")
else
    tables=$work/tables
    $python bench/real_tables.py "$tables"
fi

# name, then the model's options
cases=(
    "power-2|--friction 2"
    "power-2-min|--friction 2 --min-attraction 0.001"
    "power-1.7|--friction 1.7"
    "power-0.5|--friction 0.5"
    "power-0.5-min|--friction 0.5 --min-attraction 10000"
    "exponential|--decay exponential --span 100000 --beta 1"
    "exponential-beta-2|--decay exponential --span 50000 --beta 2 --min-attraction 1"
    "pareto|--decay pareto --span 20000 --beta 3 --min-attraction 100"
)
# the potential's, the same way
potentialCases=(
    "potential-power-2|--friction 2"
    "potential-power-1.7-quantiles|--friction 1.7 --class-method quantile"
    "potential-power-0.5|--friction 0.5 --classes 12"
    "potential-exponential|--decay exponential --span 100000 --beta 1"
    "potential-exponential-beta-2-quantiles|--decay exponential --span 50000 --beta 2 --class-method quantile"
    "potential-pareto|--decay pareto --span 20000 --beta 3"
)
levels=(sse2 avx2)
grep -q avx512f /proc/cpuinfo && levels+=(avx512)

# One table and one case: the batch at every level, the same files from each, then numpy.
Check() {
    local table=$1 name=$2 options=$3
    local out=$work/$(basename "$table" .txt)-$name
    local level
    for level in "${levels[@]}"; do
        # shellcheck disable=SC2086
        GRAVICARTE_SIMD=$level "$batch" "$table" --crs lonlat --code CODE --x LON --y LAT --p POP \
            --decimal-separator . $options --model --layers reilly --pixels 2 --out "$out-$level.png" \
            --dump "$out-$level.json" --export-raster "$out-$level.tif"
        if [[ $level != "${levels[0]}" ]] && ! { cmp -s "$out-$level.json" "$out-${levels[0]}.json" &&
                                                  cmp -s "$out-$level.tif" "$out-${levels[0]}.tif"; }; then
            echo "DISAGREE: $level and ${levels[0]} give different results"
            return 1
        fi
    done
    $python bench/gravity_numpy.py "$out-${levels[0]}.json" --raster "$out-${levels[0]}.tif" --lonlat "$table"
}

# One table and one case of the potential: its values and class bounds, then numpy.
CheckPotential() {
    local table=$1 name=$2 options=$3
    local out=$work/$(basename "$table" .txt)-$name
    # shellcheck disable=SC2086
    "$batch" "$table" --crs lonlat --code CODE --x LON --y LAT --p POP --decimal-separator . \
        $options --layers potential --pixels 2 --out "$out.png" --dump "$out.json" --export-raster "$out.tif"
    $python bench/potential_numpy.py "$out.json" "$out.tif"
}

# A check in the background, its log named for its table and case, at most JOBS at once.
Start() {
    local check=$1 table=$2 entry=$3
    local log=$work/$(basename "$table" .txt)__${entry%%|*}.log
    { $check "$table" "${entry%%|*}" "${entry#*|}" >"$log" 2>&1; echo "status $?" >>"$log"; } &
    while (($(jobs -rp | wc -l) >= jobs)); do wait -n; done
}

echo "Batch at the levels: ${levels[*]}"
for table in "$tables"/*.txt; do
    for entry in "${cases[@]}"; do Start Check "$table" "$entry"; done
    for entry in "${potentialCases[@]}"; do Start CheckPotential "$table" "$entry"; done
done
wait

status=0
printf '%-20s %-40s %s\n' table case result
for log in "$work"/*.log; do
    case=$(basename "$log" .log)
    result=$(grep '^RESULT' "$log" | cut -d' ' -f2- || true)
    grep -q '^status 0' "$log" || { status=1; cat "$log"; }
    printf '%-20s %-40s %s\n' "${case%%__*}" "${case#*__}" "${result:-FAILED}"
done
exit $status
