#!/bin/sh
# Checks that the programs look for their shared libraries, and the GIS
# module for its own, only in absolute folders: an empty or relative entry in
# a search path would load whatever library of that name lies in the folder
# the program is started in.
# Usage: library_search.sh BIN_DIR TABLE, BIN_DIR holding gravicarte and gravicarte-batch.
set -eu
bin=$1
table=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch"
LD_DEBUG=libs LD_TRACE_LOADED_OBJECTS=1 "$bin/gravicarte" > /dev/null 2> gravicarte.log
LD_DEBUG=libs "$bin/gravicarte-batch" "$table" --x X --y Y --crs EPSG:2154 --out map.png > /dev/null 2> batch.log
grep -q "libgravicarte-gis.so" batch.log || { echo "the batch did not load its GIS module"; exit 1; }
if grep -h "trying file=" gravicarte.log batch.log | grep -v "trying file=/"; then
    echo "a library was looked for in the working folder"
    exit 1
fi
