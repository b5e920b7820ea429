#!/usr/bin/env bash
# Shared by run.sh, test.sh and the other scripts: installs what is missing and builds.
set -euo pipefail

KALIBR_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
KALIBR_BUILD="${KALIBR_BUILD:-$KALIBR_ROOT/build}"

kalibr_sudo() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

# Installs every package of scripts/packages.txt (and any extra list given) that is not installed yet.
kalibr_install_packages() {
  local lists=("$KALIBR_ROOT/scripts/packages.txt" "$@")
  local wanted missing=()
  wanted=$(grep -hvE '^\s*(#|$)' "${lists[@]}" | sort -u)
  # A line "a|b" is satisfied by any of its packages; the first is installed when none is.
  local line alternative found
  for line in $wanted; do
    found=
    for alternative in ${line//|/ }; do
      if dpkg-query -W -f='${Status}' "$alternative" 2>/dev/null | grep -q "install ok installed"; then
        found=1
        break
      fi
    done
    [ -n "$found" ] || missing+=("${line%%|*}")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    kalibr_sudo apt-get update -qq
    kalibr_sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
  fi
}

# Configures $KALIBR_BUILD; extra arguments go to cmake's configure step.
kalibr_configure() {
  cmake -S "$KALIBR_ROOT" -B "$KALIBR_BUILD" -G Ninja -DCMAKE_BUILD_TYPE="${KALIBR_BUILD_TYPE:-RelWithDebInfo}" "$@"
}

# Configures and builds everything (program, tests, benchmarks) into $KALIBR_BUILD; extra arguments
# go to cmake's configure step.
kalibr_build() {
  kalibr_configure "$@"
  cmake --build "$KALIBR_BUILD" -j "$(nproc)"
}

# Configures and builds only what the program needs at run time (CMake's target kalibr_runtime) into
# the same $KALIBR_BUILD, so that a later full build reuses those objects.
kalibr_build_runtime() {
  kalibr_configure "$@"
  cmake --build "$KALIBR_BUILD" -j "$(nproc)" --target kalibr_runtime
}
