#!/usr/bin/env bash
# Installs what is missing, builds what the program needs at run time (CMake's target kalibr_runtime:
# not the tests or benchmarks, which scripts/test.sh builds in the same folder), and starts the program.
# When this PC has no tachograph port (no /dev/ttyACM*, no /dev/ttyUSB*, nothing in the ports folder),
# a simulated tachograph is started for the session on a free COM number, so that "Найти" and every
# device command can be tried; it is stopped when the program exits.
set -euo pipefail
source "$(dirname "$0")/common.sh"
kalibr_install_packages "$KALIBR_ROOT/scripts/packages-desktop.txt"
kalibr_build_runtime

program="$KALIBR_BUILD/bin/velmor-orlix-kalibr"
ports_dir="${XDG_CONFIG_HOME:-$HOME/.config}/velmor-orlix-kalibr/ports"

if compgen -G '/dev/ttyACM*' >/dev/null || compgen -G '/dev/ttyUSB*' >/dev/null ||
  compgen -G "$ports_dir/COM*" >/dev/null; then
  exec "$program" "$@"
fi

sim_out=$(mktemp)
"$KALIBR_BUILD/bin/orlix-tachograph-sim" --com auto --exit-with-parent >"$sim_out" &
sim_pid=$!
stop_sim() {
  kill "$sim_pid" 2>/dev/null || true
  wait "$sim_pid" 2>/dev/null || true
  rm -f "$sim_out"
}
trap stop_sim EXIT
for _ in $(seq 50); do
  [ -s "$sim_out" ] && break
  kill -0 "$sim_pid" 2>/dev/null || break
  sleep 0.1
done
if [ -s "$sim_out" ]; then
  read -r com pty <"$sim_out"
  echo "No tachograph port found: a simulated tachograph answers as $com ($pty) until the program exits."
else
  echo "No tachograph port found, and the simulated tachograph did not start." >&2
fi

set +e
"$program" "$@"
status=$?
exit "$status"
