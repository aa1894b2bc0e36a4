#!/usr/bin/env bash
# gravicarte-batch's Stewart potential on real tables of 26,000 to 43,000
# places (bench/real_tables.py) against an independent numpy computation
# (bench/potential_numpy.py), at several frictions, spans, betas and class
# methods: every value within the stated bound, the same class bounds and
# the same class in every cell that the exported values can place.
#
#   bench/check_real_potentials.sh [BUILD_DIR] [TABLES_DIR]
#
# Without TABLES_DIR the tables are fetched and written into a scratch
# folder (npm needed). JOBS (default 3) checks run side by side. Needs
# Debian's python3-numpy and python3-gdal. Exit 1 on a disagreement.
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build}")
batch=$build/app/gravicarte-batch
python=/usr/bin/python3
jobs=${JOBS:-3}

[[ -x $batch ]] || { echo "No $batch: run scripts/build first." >&2; exit 2; }
$python -c 'import numpy, osgeo.gdal' 2>/dev/null ||
    { echo "No numpy or GDAL for $python: apt-get install python3-numpy python3-gdal." >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if [[ -n ${2:-} ]]; then
    tables=$(realpath "$2")
else
    tables=$work/tables
    $python bench/real_tables.py "$tables"
fi

# name, then the options of the model and of the classes
cases=(
    "power-2|--friction 2"
    "power-1.7-quantiles|--friction 1.7 --class-method quantile"
    "power-0.5|--friction 0.5 --classes 12"
    "exponential-100km-1|--decay exponential --span 100000 --beta 1"
    "exponential-50km-2-quantiles|--decay exponential --span 50000 --beta 2 --class-method quantile"
    "pareto-20km-3|--decay pareto --span 20000 --beta 3"
)

Check() {
    local table=$1 name=$2 options=$3
    local out=$work/$(basename "$table" .txt)-$name
    # shellcheck disable=SC2086
    "$batch" "$table" --crs lonlat --code CODE --x LON --y LAT --p POP --decimal-separator . \
        $options --layers potential --pixels 2 --out "$out.png" --dump "$out.json" \
        --export-raster "$out.tif" >/dev/null
    $python bench/potential_numpy.py "$out.json" "$out.tif" > "$out.log" 2>&1 || true
    echo "$(basename "$table") $name: $(grep '^RESULT' "$out.log" || echo 'no result') $(tail -1 "$out.log")"
}
export -f Check
export batch python work

for table in "$tables"/*.txt; do
    for entry in "${cases[@]}"; do
        printf '%s\t%s\t%s\n' "$table" "${entry%%|*}" "${entry#*|}"
    done
done | xargs -P "$jobs" -d '\n' -n 1 bash -c 'IFS=$'"'"'\t'"'"' read -r t n o <<< "$0"; Check "$t" "$n" "$o"' \
    | tee "$work/results"
! grep -qv ' AGREE$' "$work/results"
