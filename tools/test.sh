#!/usr/bin/env bash
# Sets up the machine, builds Lumidor and runs every test:
#   1. all tests under AddressSanitizer + UndefinedBehaviorSanitizer, with every benchmark once,
#      briefly and untimed (ctest label "bench"), so that a benchmark that stops with an error
#      fails the run,
#   2. the threaded tests again under ThreadSanitizer.
# With CI=true, compiler warnings are errors. Extra arguments go to both ctest runs
# (for example: tools/test.sh -R comm_). LUMIDOR_JOBS sets the build and test parallelism.
set -uo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

bash tools/setup-debian.sh || exit 1

jobs=${LUMIDOR_JOBS:-$(nproc)}
werror=OFF
[ "${CI:-}" = "true" ] && werror=ON
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/ccache}"
  # Paths relative to the checkout, so a fresh clone elsewhere still hits the cache.
  export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=true
  ccache -M 5G >/dev/null 2>&1 || true
fi

export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=0"
export LSAN_OPTIONS="suppressions=$root/tests/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export TSAN_OPTIONS="suppressions=$root/tests/tsan.supp:halt_on_error=1:second_deadlock_stack=1"

configure() { # dir sanitizers bench
  cmake -S . -B "$1" -G Ninja "${launcher[@]}" \
    -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS="-O1" \
    -DLUMIDOR_WERROR=$werror "-DLUMIDOR_SANITIZE=$2" -DLUMIDOR_BUILD_BENCH="$3" >/dev/null || return 1
}

status=0
summary=()
run_ctest() { # dir label-args...
  local dir=$1; shift
  local log="$dir/ctest.log"
  (cd "$dir" && ctest --output-on-failure -j"$jobs" "$@") 2>&1 | tee "$log"
  local rc=${PIPESTATUS[0]}
  local line
  line=$(grep -E "tests passed, [0-9]+ tests? failed out of [0-9]+" "$log" | tail -n 1)
  if [ -n "$line" ]; then
    local total failed
    total=$(sed -E 's/.* out of ([0-9]+).*/\1/' <<<"$line")
    failed=$(sed -E 's/.*passed, ([0-9]+) tests? failed.*/\1/' <<<"$line")
    summary+=("$((total - failed)) $failed")
  else
    summary+=("0 1")
    rc=1
  fi
  [ "$rc" -eq 0 ] || status=1
}

echo "== AddressSanitizer + UndefinedBehaviorSanitizer build"
if configure build/asan "address;undefined" ON && cmake --build build/asan -j"$jobs"; then
  echo "== all tests (ASan + UBSan)"
  run_ctest build/asan "$@"
else
  echo "build failed (ASan + UBSan)"; status=1; summary+=("0 1")
fi

echo "== ThreadSanitizer build"
# Only the threaded test programs (and what they link) are built for ThreadSanitizer.
if configure build/tsan "thread" OFF &&
   tsan_targets=$(cd build/tsan && ctest -N -L threaded | sed -n 's/^ *Test *#[0-9]*: *//p') &&
   cmake --build build/tsan -j"$jobs" --target $tsan_targets; then
  echo "== threaded tests (TSan)"
  run_ctest build/tsan -L threaded "$@"
else
  echo "build failed (TSan)"; status=1; summary+=("0 1")
fi

# Fuzz targets (libFuzzer, clang): each runs for a bounded time over its seed corpus.
fuzz_seconds=${LUMIDOR_FUZZ_SECONDS:-30}
if [ "$fuzz_seconds" -gt 0 ] && command -v clang++ >/dev/null; then
  echo "== fuzz build"
  if cmake -S . -B build/fuzz -G Ninja "${launcher[@]}" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS="-O1" \
       -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DLUMIDOR_BUILD_FUZZ=ON \
       -DLUMIDOR_BUILD_BENCH=OFF >/dev/null &&
     targets=$(cd build/fuzz && ninja -t targets all | sed -n 's/^\(fuzz_[a-z_]*\): phony$/\1/p' | grep -v '_autogen' | sort -u) &&
     [ -n "$targets" ] && cmake --build build/fuzz -j"$jobs" --target $targets; then
    for t in $targets; do
      corpus=$(mktemp -d)
      seeds="tests/data/fuzz/${t#fuzz_}"
      [ -d "$seeds" ] && cp -r "$seeds"/. "$corpus"/
      log="build/fuzz/$t.log"
      if build/fuzz/fuzz/$t -max_total_time="$fuzz_seconds" -print_final_stats=1 -rss_limit_mb=2048 \
           "$corpus" >"$log" 2>&1; then
        runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
        echo "fuzz $t: ${runs:-?} inputs in ${fuzz_seconds}s, no crash"
        summary+=("1 0")
      else
        echo "fuzz $t: FAILED"; tail -n 40 "$log"
        summary+=("0 1"); status=1
      fi
      rm -rf "$corpus"
    done
  else
    echo "build failed (fuzz)"; status=1; summary+=("0 1")
  fi
fi

passed=0; failed=0
for s in "${summary[@]}"; do
  set -- $s
  passed=$((passed + $1)); failed=$((failed + $2))
done
echo "tests: $passed passed, $failed failed"
exit $status
