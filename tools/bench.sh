#!/usr/bin/env bash
# Builds Lumidor optimised, without sanitizers, with its benchmarks, and runs them; each
# benchmark reports medians. Arguments name the benchmarks to run (default: all of bench/):
#   bash tools/bench.sh bench_second_start
# LUMIDOR_JOBS sets the build parallelism.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
jobs=${LUMIDOR_JOBS:-$(nproc)}
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/ccache}" CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=true
fi
cmake -S . -B build/bench -G Ninja "${launcher[@]}" -DCMAKE_BUILD_TYPE=Release \
  -DLUMIDOR_BUILD_TESTS=ON -DLUMIDOR_BUILD_BENCH=ON >/dev/null
benches=("$@")
if [ ${#benches[@]} -eq 0 ]; then
  for src in bench/bench_*.cpp; do benches+=("$(basename "$src" .cpp)"); done
fi
cmake --build build/bench -j"$jobs" --target "${benches[@]}"
export QT_QPA_PLATFORM=offscreen
for b in "${benches[@]}"; do
  echo "== $b"
  build/bench/bench/"$b" --benchmark_report_aggregates_only=true
done
