#!/usr/bin/env bash
# Sets up the machine, checks that every C++ file is formatted, builds
# Fraymeter and runs every test: a plain build, then the engine, formula, online
# and UI tests again under AddressSanitizer and UndefinedBehaviorSanitizer, the
# pool's own test under AddressSanitizer with the pools kept, then the
# concurrency tests under ThreadSanitizer, then a screenshot of the program as
# scripts/run.sh starts it on a machine without a display.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

# Formatting first: it takes a second and needs no build.
echo "== format"
sources=()
while IFS= read -r f; do
  if [ -f "$f" ]; then sources+=("$f"); fi
done < <(git ls-files -- '*.h' '*.cpp')
if [ ${#sources[@]} -eq 0 ]; then
  echo "no tracked C++ files found: is this a git checkout?" >&2
  exit 1
fi
if ! report=$(clang-format --dry-run --Werror "${sources[@]}" 2>&1); then
  echo "Not formatted as .clang-format says (clang-format -i fixes them):"
  grep -oE '^[^:]+:[0-9]+:[0-9]+: error' <<<"$report" | cut -d: -f1 | sort -u | sed 's/^/  /'
  grep -qE '^[^:]+:[0-9]+:[0-9]+: error' <<<"$report" || echo "$report"
  exit 1
fi

jobs=$(nproc)
export QT_QPA_PLATFORM=offscreen
export CTEST_OUTPUT_ON_FAILURE=1

configure() { # dir, extra cmake args...
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
}

echo "== plain build"
configure build
cmake --build build -j"$jobs"
ctest --test-dir build --no-tests=error -j"$jobs"

echo "== address and undefined-behaviour sanitizers"
configure build-asan -DFRAYMETER_SANITIZE=address,undefined -DFRAYMETER_BUILD_BENCH=OFF
cmake --build build-asan -j"$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan --no-tests=error -j"$jobs" -L 'engine|formula' -LE widgets
# Qt's offscreen platform plugin never frees its screen objects, and without
# frame pointers in Qt their stacks cannot be told apart from ours cheaply: the
# window and network tests run without leak detection (use after free is still
# caught).
ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan --no-tests=error -j"$jobs" -L 'online|ui|widgets'

# The tree above bypasses the pools, so AddressSanitizer sees every object; the
# pool's test of how it poisons its free slots needs the pools kept.
echo "== address sanitizer with the pools kept"
configure build-asan-pool -DFRAYMETER_SANITIZE=address,undefined -DFRAYMETER_POOL_BYPASS=OFF \
  -DFRAYMETER_BUILD_BENCH=OFF
cmake --build build-asan-pool -j"$jobs" --target engine_tst_nodepool
pool_report=$(ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan-pool --no-tests=error -V -R '^engine_tst_nodepool$' 2>&1) ||
  { echo "$pool_report"; exit 1; }
# A skip here would mean the pools were bypassed after all.
if grep -q 'SKIPPED \]' <<<"$pool_report"; then
  echo "$pool_report"
  echo "engine_tst_nodepool skipped a case in the tree that keeps the pools" >&2
  exit 1
fi
grep -E 'OK \] NodePool.FreeSlotsArePoisoned|% tests passed' <<<"$pool_report"

if ctest --test-dir build -N -L tsan | grep -q 'Total Tests: [1-9]'; then
  echo "== thread sanitizer"
  configure build-tsan -DFRAYMETER_SANITIZE=thread -DFRAYMETER_BUILD_BENCH=OFF
  # Only what the tsan tests need: each test is the executable of its name.
  mapfile -t tsan_targets < <(ctest --test-dir build-tsan -N -L tsan | sed -n 's/^ *Test *#[0-9]*: //p')
  cmake --build build-tsan -j"$jobs" --target "${tsan_targets[@]}"
  TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$PWD/tests/tsan.supp" \
    ctest --test-dir build-tsan --no-tests=error -j"$jobs" -L tsan
fi

# As a user without a display starts it: under Xvfb, not Qt's offscreen platform.
echo "== the program as a user starts it"
env -u DISPLAY -u QT_QPA_PLATFORM FRAYMETER_JOBS="$jobs" \
  bash scripts/run.sh --screenshot build/run-screenshot.png
python3 scripts/checkpng.py build/run-screenshot.png 800 400
