#!/usr/bin/env bash
# Times scripts/run.sh as a technician meets it: from the command to the program's window on the
# screen. Runs it under an X server of its own (Xvfb), waits until the program's window is mapped,
# prints the milliseconds from the start to then, and ends the program (scripts/run.sh then stops the
# simulated tachograph and exits). The build folder is the one scripts/run.sh uses (KALIBR_BUILD).
#
#   scripts/time-to-window.sh        e.g. on a fresh clone: CCACHE_DISABLE=1 scripts/time-to-window.sh
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
timeout_s=${KALIBR_WINDOW_TIMEOUT:-3600}

work=$(mktemp -d)
display_file="$work/display"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$display_file" 2>/dev/null &
xvfb_pid=$!
run_pid=
finish() {
  [ -z "$run_pid" ] || kill "$run_pid" 2>/dev/null || true
  kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap finish EXIT
for _ in $(seq 100); do
  [ -s "$display_file" ] && break
  sleep 0.05
done
export DISPLAY=":$(cat "$display_file")"

start=$(date +%s%N)
"$root/scripts/run.sh" >"$work/run.log" 2>&1 &
run_pid=$!
window=
while kill -0 "$run_pid" 2>/dev/null && [ $((($(date +%s%N) - start) / 1000000000)) -lt "$timeout_s" ]; do
  window=$(xdotool search --onlyvisible --classname '^velmor-orlix-kalibr$' 2>/dev/null | head -1) || true
  [ -z "$window" ] || break
  sleep 0.02
done
ms=$((($(date +%s%N) - start) / 1000000))
if [ -z "$window" ]; then
  echo "no window after $ms ms; scripts/run.sh said:" >&2
  cat "$work/run.log" >&2
  exit 1
fi
echo "window after $ms ms"
kill "$(xdotool getwindowpid "$window")"
wait "$run_pid" || true
run_pid=
