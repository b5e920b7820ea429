#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test (GUI tests on Qt's offscreen platform).
set -euo pipefail
source "$(dirname "$0")/common.sh"
kalibr_install_packages
kalibr_build "$@"
cd "$KALIBR_BUILD"
ctest --output-on-failure -j "$(nproc)"
