#!/usr/bin/env bash
# Builds and takes the README's screenshots of the four tabs under Xvfb, into docs/screenshots.
set -euo pipefail
source "$(dirname "$0")/common.sh"
kalibr_install_packages
kalibr_build
export LC_ALL=C.UTF-8
xvfb-run -a -s "-screen 0 1024x768x24 -dpi 96" "$KALIBR_BUILD/bin/kalibr-screenshots" "$KALIBR_ROOT/docs/screenshots"
ls -l "$KALIBR_ROOT/docs/screenshots"
