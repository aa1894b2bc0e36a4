#!/bin/sh
# Installs the build tree into a scratch prefix and checks that the programs,
# the sample tables, the desktop entry and its icon land in their places, and
# that the batch finds its GIS module, or says that it is missing, and that the
# dock's chart module lands beside it, and that the installed programs look
# for libraries in absolute folders only.
set -eu
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" > /dev/null
for file in bin/gravicarte bin/gravicarte-batch share/gravicarte/data/france-200.txt \
            share/applications/gravicarte.desktop share/icons/hicolor/scalable/apps/gravicarte.svg; do
    if [ ! -f "$prefix/$file" ]; then
        echo "not installed: $file"
        exit 1
    fi
done
[ -n "$(find "$prefix" -name libgravicarte-chart.so)" ] || { echo "not installed: libgravicarte-chart.so"; exit 1; }
for program in gravicarte gravicarte-batch; do
    [ -x "$prefix/bin/$program" ] || { echo "not executable: bin/$program"; exit 1; }
done
"$prefix/bin/gravicarte-batch" --help > /dev/null
table="$prefix/share/gravicarte/data/france-200.txt"
"$(dirname "$0")/library_search.sh" "$prefix/bin" "$table"
"$prefix/bin/gravicarte-batch" "$table" --x X --y Y --crs EPSG:2154 --out "$prefix/map.png" > /dev/null
find "$prefix" -name libgravicarte-gis.so -delete
if "$prefix/bin/gravicarte-batch" "$table" --x X --y Y --crs EPSG:2154 --out "$prefix/map.png" 2> "$prefix/err"; then
    echo "the batch ran without its GIS module"
    exit 1
fi
grep -q "^Les fonctions SIG ne sont pas disponibles : .*libgravicarte-gis.so" "$prefix/err" ||
    { echo "no message for the missing GIS module:"; cat "$prefix/err"; exit 1; }
desktop-file-validate "$prefix/share/applications/gravicarte.desktop"
