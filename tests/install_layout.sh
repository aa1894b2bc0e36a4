#!/bin/sh
# Installs the build tree into a scratch prefix and checks that the programs,
# the sample tables, the desktop entry and its icon land in their places.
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
for program in gravicarte gravicarte-batch; do
    [ -x "$prefix/bin/$program" ] || { echo "not executable: bin/$program"; exit 1; }
done
"$prefix/bin/gravicarte-batch" --help > /dev/null
desktop-file-validate "$prefix/share/applications/gravicarte.desktop"
