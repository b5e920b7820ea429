#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang, ASan and UBSan (build dir build-fuzz) and runs
# each for a fixed number of inputs.
#
#   scripts/fuzz.sh [RUNS [TARGET...]]     RUNS defaults to 10000; TARGET e.g. fuzz_identity
#
# Every target starts from its committed seeds in fuzz/corpus/<name without fuzz_>; what it finds
# new goes to build-fuzz/corpus/<target> (kept between runs, never committed), and an input that
# breaks an invariant or trips a sanitizer is saved under build-fuzz/artifacts/<target>/ and ends
# the script with a failure. Extra libFuzzer options go in KALIBR_FUZZ_ARGS (e.g. "-jobs=2").
set -euo pipefail
source "$(dirname "$0")/common.sh"
kalibr_install_packages

RUNS="${1:-10000}"
shift || true
FUZZ_BUILD="${KALIBR_FUZZ_BUILD:-$KALIBR_ROOT/build-fuzz}"
CLANGXX="$(command -v clang++-14 || command -v clang++)"

cmake -S "$KALIBR_ROOT" -B "$FUZZ_BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER="$CLANGXX" -DKALIBR_FUZZ=ON -DKALIBR_BUILD_TESTS=OFF -DKALIBR_BUILD_BENCH=OFF >/dev/null
cmake --build "$FUZZ_BUILD" -j "$(nproc)" --target kalibr_fuzz_all

if [ $# -gt 0 ]; then
  targets=("$@")
else
  targets=()
  for binary in "$FUZZ_BUILD"/bin/fuzz_*; do targets+=("$(basename "$binary")"); done
fi

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
symbolizer="$(command -v llvm-symbolizer-14 || command -v llvm-symbolizer || true)"
[ -n "$symbolizer" ] && export ASAN_SYMBOLIZER_PATH="$symbolizer"

printf '%-22s %10s %8s %10s %8s\n' target runs seconds exec/s corpus
for target in "${targets[@]}"; do
  seeds="$KALIBR_ROOT/fuzz/corpus/${target#fuzz_}"
  work="$FUZZ_BUILD/corpus/$target"
  artifacts="$FUZZ_BUILD/artifacts/$target/"
  log="$FUZZ_BUILD/logs/$target.log"
  mkdir -p "$work" "$artifacts" "$(dirname "$log")"
  start=$(date +%s.%N)
  # shellcheck disable=SC2086
  if ! "$FUZZ_BUILD/bin/$target" -runs="$RUNS" -seed=1 -print_final_stats=1 -artifact_prefix="$artifacts" \
      ${KALIBR_FUZZ_ARGS:-} "$work" "$seeds" >"$log" 2>&1; then
    tail -n 40 "$log" >&2
    echo "$target: FAILED, the input is in $artifacts (log: $log)" >&2
    exit 1
  fi
  end=$(date +%s.%N)
  seconds=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.1f", b - a }')
  done_runs=$(awk '/stat::number_of_executed_units/ { print $2 }' "$log")
  per_second=$(awk -v n="$done_runs" -v s="$seconds" 'BEGIN { printf "%.0f", (s > 0 ? n / s : 0) }')
  corpus=$(find "$work" -type f | wc -l)
  printf '%-22s %10s %8s %10s %8s\n' "$target" "$done_runs" "$seconds" "$per_second" "$corpus"
done
