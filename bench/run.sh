#!/bin/sh
# Builds the benchmarks in build-bench/ (Release) and runs the side-by-side
# reader benchmark, then the callgrind counts. Arguments go to bench_compare
# (e.g. --stream for the 4.5 GiB small-record stream as well).
set -e
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-bench"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DTARN_BUILD_BENCHMARKS=ON \
  -DTARN_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j 4 --target bench_compare bench_callgrind
echo "commit $(git -C "$root" rev-parse --short HEAD)"
"$build/bench/bench_compare" "$@"
if command -v valgrind >/dev/null; then
  echo
  "$root/bench/callgrind.py" --build "$build" --peers
fi
