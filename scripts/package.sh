#!/usr/bin/env bash
# Builds the Debian package of the program into build-package/.
set -euo pipefail
source "$(dirname "$0")/common.sh"
kalibr_install_packages "$KALIBR_ROOT/scripts/packages-package.txt"
KALIBR_BUILD="$KALIBR_ROOT/build-package" KALIBR_BUILD_TYPE=Release \
  kalibr_build -DKALIBR_BUILD_TESTS=OFF -DKALIBR_BUILD_BENCH=OFF -DCMAKE_INSTALL_PREFIX=/usr
cd "$KALIBR_ROOT/build-package"
cpack -G DEB
ls -l ./*.deb
