#!/bin/sh
# The README's installing recipe on a machine without GoogleTest or Google
# Benchmark (hidden from CMake here): it configures with a note for each, and
# its build has the programs but no test and no benchmark.
set -eu
source=$1
build=$(mktemp -d)
trap 'rm -rf "$build"' EXIT
cmake -S "$source" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON > "$build/configure.log"
grep -q "GTest not found: the tests are not built" "$build/configure.log" || { echo "no note about the tests"; exit 1; }
grep -q "benchmark not found: the benchmarks are not built" "$build/configure.log" || { echo "no note about the benchmarks"; exit 1; }
targets=$(cmake --build "$build" --target help)
for program in gravicarte gravicarte-batch; do
    echo "$targets" | grep -q "^$program:" || { echo "no target $program"; exit 1; }
done
if echo "$targets" | grep -E "^(test_|gravicarte_bench|gravicarte_testmain)"; then
    echo "tests or benchmarks are built without their packages"
    exit 1
fi
