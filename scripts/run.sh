#!/usr/bin/env bash
# Installs what is missing, builds, and starts the program.
set -euo pipefail
source "$(dirname "$0")/common.sh"
kalibr_install_packages
kalibr_build
exec "$KALIBR_BUILD/bin/velmor-orlix-kalibr" "$@"
