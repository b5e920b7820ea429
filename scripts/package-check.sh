#!/usr/bin/env bash
# Installs the Debian package that scripts/package.sh built and runs the installed program as an
# unprivileged user under Xvfb (scripts/package-check.py says what it checks). The user is a
# throwaway one, made for the run and removed afterwards with its home and its processes; a
# package that was not installed before is removed again.
#   scripts/package-check.sh [PACKAGE.deb]
# Needs root or sudo.
set -euo pipefail
source "$(dirname "$0")/common.sh"
kalibr_install_packages "$KALIBR_ROOT/scripts/packages-package.txt"

deb=${1:-}
if [ -z "$deb" ]; then
  debs=("$KALIBR_ROOT"/build-package/velmor-orlix-kalibr_*_amd64.deb)
  deb=${debs[-1]}
fi
[ -f "$deb" ] || { echo "no package at $deb (run scripts/package.sh)"; exit 1; }
deb=$(realpath "$deb")

package=velmor-orlix-kalibr
user=kalibr-package-check
work=$(mktemp -d)
installed_before=
dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" && installed_before=1
created_user=

cleanup() {
  local status=$?
  trap "" INT TERM
  if [ -n "$created_user" ]; then
    # Whatever still runs as the throwaway user: the accessibility bus, which the session bus
    # started, outlives dbus-run-session; after a failure, also the program, its office or Xvfb.
    local pids
    pids=$(ps -o pid= -u "$user" || true)
    if [ -n "$pids" ]; then
      echo "ending what was left running as $user:" $(ps -o comm= -p "$(echo $pids | tr ' ' ,)" || true)
      kalibr_sudo kill -KILL $pids 2>/dev/null || true
    fi
    kalibr_sudo userdel --remove "$user" 2>/dev/null || true
  fi
  [ -n "$installed_before" ] || kalibr_sudo env DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq "$package" >/dev/null || true
  rm -rf "$work"
  exit "$status"
}
trap cleanup EXIT
trap "exit 130" INT TERM

kalibr_sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "$deb"
for file in /usr/bin/velmor-orlix-kalibr /usr/bin/orlix-kalibr /usr/bin/orlix-tachograph-sim \
  /usr/share/man/man1/velmor-orlix-kalibr.1.gz /usr/share/man/man1/orlix-kalibr.1.gz \
  /usr/share/man/man1/orlix-tachograph-sim.1.gz; do
  [ -e "$file" ] || { echo "FAILED: the package installed no $file"; exit 1; }
done
orlix-tachograph-sim --help >/dev/null
# The command line runs with no display at all.
env -u DISPLAY -u WAYLAND_DISPLAY orlix-kalibr --help >/dev/null

if id "$user" >/dev/null 2>&1; then
  echo "FAILED: the user $user exists already (left by an earlier run?): remove it with userdel --remove $user"
  exit 1
fi
kalibr_sudo useradd --create-home --user-group --shell /bin/sh "$user"
created_user=1
home=$(getent passwd "$user" | cut -d: -f6)

cp "$KALIBR_ROOT/scripts/package-check.py" "$work/"
chmod 755 "$work"
chmod 644 "$work/package-check.py"
started=$(date +%s)
# A login's environment only: nothing of the caller's session, display or Qt settings.
kalibr_sudo runuser -u "$user" -- env -i HOME="$home" USER="$user" LOGNAME="$user" \
  PATH=/usr/local/bin:/usr/bin:/bin LANG=C.UTF-8 \
  dbus-run-session -- /usr/bin/python3 -u "$work/package-check.py"
echo "ok: the installed program passed its checks as $user in $(($(date +%s) - started)) s"
