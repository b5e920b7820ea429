#!/usr/bin/env bash
# Builds with optimisation (Release, build dir build-bench) and runs every benchmark of the project,
# then prints one table of all their figures with the date and the machine, in Markdown, ready for
# docs/benchmarks.md ("## All benchmarks").
#
#   scripts/bench.sh [BENCH...]      e.g. scripts/bench.sh settings_bench startup_bench
#
# Each benchmark's own JSON report is kept in build-bench/bench-results/. GUI benchmarks run on Qt's
# offscreen platform unless QT_QPA_PLATFORM or DISPLAY says otherwise.
set -euo pipefail
source "$(dirname "$0")/common.sh"
kalibr_install_packages
KALIBR_BUILD="${KALIBR_BENCH_BUILD:-$KALIBR_ROOT/build-bench}" KALIBR_BUILD_TYPE=Release \
  kalibr_build -DKALIBR_BUILD_TESTS=OFF -DKALIBR_BUILD_BENCH=ON
BENCH_BUILD="${KALIBR_BENCH_BUILD:-$KALIBR_ROOT/build-bench}"
results="$BENCH_BUILD/bench-results"
mkdir -p "$results"

if [ $# -gt 0 ]; then
  benches=("$@")
else
  benches=()
  for source in "$KALIBR_ROOT"/bench/*_bench.cpp; do benches+=("$(basename "$source" .cpp)"); done
fi

if [ -z "${QT_QPA_PLATFORM:-}" ] && [ -z "${DISPLAY:-}" ]; then export QT_QPA_PLATFORM=offscreen; fi
for bench in "${benches[@]}"; do
  echo "== $bench" >&2
  "$BENCH_BUILD/bin/$bench" --benchmark_out="$results/$bench.json" --benchmark_out_format=json >&2
done

cpu=$(awk -F': *' '/^model name/ { print $2; exit }' /proc/cpuinfo)
python3 - "$results" "${benches[@]}" <<PY
import json, sys, os
results, benches = sys.argv[1], sys.argv[2:]
def fmt(value, unit):
    return f"{value:.3g} {unit}" if value >= 1 else f"{value:.3g} {unit}"
print("Measured $(date -u +'%Y-%m-%d %H:%M UTC') on $(nproc) cores of ${cpu:-an unknown CPU}, Linux $(uname -r),")
print("Release build, by scripts/bench.sh; load average at the start: $(cut -d' ' -f1-3 /proc/loadavg).")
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
        unit = b.get("time_unit", "ns").replace("us", "µs")
        skip = {"name", "run_name", "run_type", "repetitions", "repetition_index", "threads", "iterations",
                "real_time", "cpu_time", "time_unit", "family_index", "per_family_instance_index",
                "aggregate_name", "aggregate_unit", "label"}
        counters = ", ".join(f"{k} {v:.3g}" for k, v in b.items() if k not in skip and isinstance(v, (int, float)))
        if b.get("label"):
            counters = (b["label"] + "; " + counters).strip("; ")
        print(f"| {bench} | {b['name']} | {fmt(b['real_time'], unit)} | {fmt(b['cpu_time'], unit)} "
              f"| {b['iterations']} | {counters} |")
PY
