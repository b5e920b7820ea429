#!/usr/bin/env bash
# Builds with optimisation (Release, build dir build-bench) and runs every benchmark of the project,
# then prints one table of all their figures with the date and the machine, in Markdown, ready for
# docs/benchmarks.md ("## All benchmarks").
#
#   scripts/bench.sh [BENCH...]      e.g. scripts/bench.sh settings_bench startup_bench
#
# KALIBR_BENCH_REPORT_ONLY=1 prints the table of the last run again without building or running.
#
# Each benchmark's own JSON report is kept in build-bench/bench-results/. GUI benchmarks run on Qt's
# offscreen platform unless QT_QPA_PLATFORM or DISPLAY says otherwise.
set -euo pipefail
source "$(dirname "$0")/common.sh"
BENCH_BUILD="${KALIBR_BENCH_BUILD:-$KALIBR_ROOT/build-bench}"
report_only="${KALIBR_BENCH_REPORT_ONLY:-0}"
if [ "$report_only" = 0 ]; then
  # Everything but the table goes to standard error, so that standard output is the table alone.
  kalibr_install_packages >&2
  KALIBR_BUILD="$BENCH_BUILD" KALIBR_BUILD_TYPE=Release \
    kalibr_build -DKALIBR_BUILD_TESTS=OFF -DKALIBR_BUILD_BENCH=ON >&2
fi
results="$BENCH_BUILD/bench-results"
mkdir -p "$results"

if [ $# -gt 0 ]; then
  benches=("$@")
else
  benches=()
  for source in "$KALIBR_ROOT"/bench/*_bench.cpp; do benches+=("$(basename "$source" .cpp)"); done
fi

if [ -z "${QT_QPA_PLATFORM:-}" ] && [ -z "${DISPLAY:-}" ]; then export QT_QPA_PLATFORM=offscreen; fi
if [ "$report_only" = 0 ]; then
  cpu=$(awk -F': *' '/^model name/ { print $2; exit }' /proc/cpuinfo)
  {
    echo "Measured $(date -u +'%Y-%m-%d %H:%M UTC') on $(nproc) cores of ${cpu:-an unknown CPU}, Linux $(uname -r),"
    echo "Release build, by scripts/bench.sh; load average at the start: $(cut -d' ' -f1-3 /proc/loadavg)."
  } >"$results/machine.txt"
fi
for bench in "${benches[@]}"; do
  [ "$report_only" = 0 ] || break
  echo "== $bench" >&2
  "$BENCH_BUILD/bin/$bench" --benchmark_out="$results/$bench.json" --benchmark_out_format=json >&2
done

python3 - "$results" "${benches[@]}" <<PY
import json, sys, os
results, benches = sys.argv[1], sys.argv[2:]
SECONDS_PER = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}
def fmt(value, unit):
    seconds = value * SECONDS_PER[unit]
    for name, size in (("s", 1.0), ("ms", 1e-3), ("µs", 1e-6), ("ns", 1e-9)):
        if seconds >= size or name == "ns":
            return f"{seconds / size:.3g} {name}"
def number(value):
    for suffix, size in (("G", 1e9), ("M", 1e6), ("k", 1e3)):
        if abs(value) >= size:
            return f"{value / size:.3g}{suffix}"
    return f"{value:.3g}"
with open(os.path.join(results, "machine.txt")) as f:
    print(f.read().rstrip())
print()
print("| Target | Benchmark | Time | CPU | Iterations | Counters |")
print("|---|---|---|---|---|---|")
for bench in benches:
    path = os.path.join(results, bench + ".json")
    with open(path) as f:
        report = json.load(f)
    for b in report["benchmarks"]:
        if b.get("run_type") == "aggregate" and b.get("aggregate_name") != "median":
            continue
        if "error_message" in b:
            print(f"| {bench} | {b['name']} | failed: {b['error_message']} | | | |")
            continue
        unit = b.get("time_unit", "ns")
        skip = {"name", "run_name", "run_type", "repetitions", "repetition_index", "threads", "iterations",
                "real_time", "cpu_time", "time_unit", "family_index", "per_family_instance_index",
                "aggregate_name", "aggregate_unit", "label"}
        counters = ", ".join(f"{k} {number(v)}" for k, v in b.items() if k not in skip and isinstance(v, (int, float)))
        if b.get("label"):
            counters = (b["label"] + "; " + counters).strip("; ")
        print(f"| {bench} | {b['name']} | {fmt(b['real_time'], unit)} | {fmt(b['cpu_time'], unit)} "
              f"| {b['iterations']} | {counters} |")
PY
