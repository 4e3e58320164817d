#!/usr/bin/env bash
# Sets up the machine, builds Lumidor and runs every test:
#   1. all tests under AddressSanitizer + UndefinedBehaviorSanitizer,
#   2. the threaded tests again under ThreadSanitizer.
# With CI=true, compiler warnings are errors. Extra arguments go to both ctest runs
# (for example: tools/test.sh -R comm_).
set -uo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

bash tools/setup-debian.sh || exit 1

jobs=$(nproc)
werror=OFF
[ "${CI:-}" = "true" ] && werror=ON
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/ccache}"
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
if configure build/tsan "thread" OFF && cmake --build build/tsan -j"$jobs"; then
  echo "== threaded tests (TSan)"
  run_ctest build/tsan -L threaded "$@"
else
  echo "build failed (TSan)"; status=1; summary+=("0 1")
fi

passed=0; failed=0
for s in "${summary[@]}"; do
  set -- $s
  passed=$((passed + $1)); failed=$((failed + $2))
done
echo "tests: $passed passed, $failed failed"
exit $status
