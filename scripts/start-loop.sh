#!/usr/bin/env bash
# Starts the program many times under Xvfb, each start in a session bus of its own with the
# accessibility bus on (as on a desktop where a screen reader may listen), and keeps what each start
# wrote to stderr. A start counts as shown when the program's window is mapped; the program is then
# ended with SIGTERM (an X server without a window manager has no close button to press). A start
# whose program ends before its window shows is a fault: the script prints a summary and exits 1.
#
#   scripts/start-loop.sh [RUNS] [OUTPUT_FOLDER]
#
# RUNS defaults to 300. OUTPUT_FOLDER (default: a new temporary folder) gets, per start N,
# N.err (the program's stderr, with the session bus's own lines) and N.result ("<status> <shown>
# <milliseconds to the window>"), and summary.txt. KALIBR_START_LOOP_FRESH_X=1 starts a new X server for
# every start (xvfb-run) instead of one shared by all, so that the server's own start is in the race.
# KALIBR_START_LOOP_PARALLEL=N runs N starts at once (default 1).
#
# The X server runs with -noreset. Without it (KALIBR_START_LOOP_X_RESET=1, as xvfb-run and a bare
# Xvfb start it), the server resets whenever its last client leaves, as between one start's end and
# the next start's connection; a program whose connection is refused ends in Qt with SIGABRT before
# any window ("could not connect to display"). Such an abort was seen once here with the reset on
# and not with -noreset; it is the X server's or the harness's doing, and it would hide a fault of the
# program.
set -euo pipefail
source "$(dirname "$0")/common.sh"

program="$KALIBR_BUILD/bin/velmor-orlix-kalibr"
window_timeout=30
x_reset=
[ "${KALIBR_START_LOOP_X_RESET:-0}" != 0 ] || x_reset=-noreset

# One start, inside its X server and session bus: start, wait for the window, end it, record.
if [ "${1:-}" = --one ]; then
  prefix=$2
  # The accessibility bus comes up as a desktop session brings it up, while its programs start:
  # in one start of four before the program, in the others 0 to 490 ms after it, so that its
  # arrival falls on a different step of the start-up each time.
  launcher_delay=0.$((RANDOM % 50))
  [ $((RANDOM % 4)) -ne 0 ] || launcher_delay=0
  (
    sleep "$launcher_delay"
    exec /usr/libexec/at-spi-bus-launcher --launch-immediately
  ) >>"$prefix.err" 2>&1 &
  launcher=$!
  [ "$launcher_delay" != 0 ] || sleep 0.3
  start=$(date +%s%N)
  QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 "$program" 2>>"$prefix.err" &
  pid=$!
  shown=no
  ms=-
  deadline=$((SECONDS + window_timeout))
  while kill -0 "$pid" 2>/dev/null && [ "$SECONDS" -lt "$deadline" ]; do
    if xdotool search --onlyvisible --pid "$pid" >/dev/null 2>&1; then
      shown=yes
      ms=$((($(date +%s%N) - start) / 1000000))
      break
    fi
    sleep 0.02
  done
  kill -TERM "$pid" 2>/dev/null || true
  set +e
  wait "$pid"
  status=$?
  set -e
  if [ "$shown" = no ]; then
    # Whether the X server still answers, and its sockets, right after the failed start.
    {
      echo "after the start: DISPLAY=$DISPLAY"
      xdpyinfo >/dev/null 2>&1 && echo "the X server answers" || echo "the X server does not answer"
      ls -la /tmp/.X11-unix
    } >>"$prefix.err" 2>&1
  fi
  kill -TERM "$launcher" 2>/dev/null || true
  wait "$launcher" 2>/dev/null || true
  echo "$status $shown $ms $launcher_delay" >"$prefix.result"
  exit 0
fi

runs=${1:-300}
out=${2:-$(mktemp -d -t kalibr-start-loop.XXXXXX)}
parallel=${KALIBR_START_LOOP_PARALLEL:-1}
mkdir -p "$out"
kalibr_install_packages "$KALIBR_ROOT/scripts/packages-desktop.txt"
kalibr_build_runtime >/dev/null

export XDG_RUNTIME_DIR="$out/runtime"
mkdir -p -m 0700 "$XDG_RUNTIME_DIR"
self="$KALIBR_ROOT/scripts/start-loop.sh"

xvfb_pid=
stop_xvfb() { [ -z "$xvfb_pid" ] || kill "$xvfb_pid" 2>/dev/null || true; }
trap stop_xvfb EXIT
if [ "${KALIBR_START_LOOP_FRESH_X:-0}" = 0 ]; then
  # -displayfd: the server says its display number once it accepts clients.
  display_file="$out/display"
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp $x_reset 3>"$display_file" 2>"$out/xvfb.err" &
  xvfb_pid=$!
  for _ in $(seq 100); do
    [ -s "$display_file" ] && break
    sleep 0.05
  done
  export DISPLAY=":$(cat "$display_file")"
fi

one_start() {
  local prefix="$out/$1"
  : >"$prefix.err"
  if [ "${KALIBR_START_LOOP_FRESH_X:-0}" = 0 ]; then
    dbus-run-session -- "$self" --one "$prefix" 2>>"$prefix.err"
  else
    xvfb-run -a -s "-screen 0 1024x768x24 -nolisten tcp $x_reset" \
      dbus-run-session -- "$self" --one "$prefix" 2>>"$prefix.err"
  fi
  [ -s "$prefix.result" ] || echo "? no ?" >"$prefix.result"
}

echo "Starting the program $runs times ($parallel at once); output in $out"
running=()
for i in $(seq "$runs"); do
  one_start "$i" &
  running+=($!)
  while [ "${#running[@]}" -ge "$parallel" ]; do
    wait -n "${running[@]}" || true
    still=()
    for pid in "${running[@]}"; do
      if kill -0 "$pid" 2>/dev/null; then still+=("$pid"); fi
    done
    running=("${still[@]}")
  done
done
[ "${#running[@]}" -eq 0 ] || wait "${running[@]}"

{
  echo "starts: $runs"
  echo "shown: $(cat "$out"/*.result | awk '$2 == "yes"' | wc -l)"
  echo "exit statuses (count status):"
  awk '{ print $1 }' "$out"/*.result | sort | uniq -c | sed 's/^/  /'
  echo "milliseconds from the start to the window (min / median / max):"
  awk '$3 != "-" && $3 != "?" { print $3 }' "$out"/*.result | sort -n |
    awk '{ a[NR] = $1 } END { if (NR) printf "  %d / %d / %d\n", a[1], a[int((NR + 1) / 2)], a[NR] }'
  echo "stderr lines over all starts (count line):"
  cat "$out"/*.err | sed -E 's/\[[0-9]+\]|:[0-9]+\)|pid=[0-9]+|[0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]+|[0-9a-f]{8,}/#/g' | sort | uniq -c | sort -rn | sed 's/^/  /'
} | tee "$out/summary.txt"

# Every start must show its window and end by the SIGTERM sent to it (status 143).
failed=$(awk '$2 != "yes" || $1 != 143' "$out"/*.result | wc -l)
if [ "$failed" -gt 0 ]; then
  echo "$failed starts did not show the window or did not end as asked; see $out" >&2
  exit 1
fi
