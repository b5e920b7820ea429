#!/usr/bin/env bash
# Builds the Debian package of the program into build-package/ and checks it with lintian, which
# must find no error and no warning, and its AppStream metainfo with appstreamcli.
set -euo pipefail
source "$(dirname "$0")/common.sh"
kalibr_install_packages "$KALIBR_ROOT/scripts/packages-package.txt"
# Debian's compiler and linker flags for packages, with every hardening feature: fortified libc
# calls, the stack protector, relocations read-only and bound at start. Taken in the source folder,
# which they map to "." in the debug information.
cd "$KALIBR_ROOT"
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cxxflags="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)"
ldflags=$(dpkg-buildflags --get LDFLAGS)
KALIBR_BUILD="$KALIBR_ROOT/build-package" KALIBR_BUILD_TYPE=Release \
  kalibr_build -DKALIBR_BUILD_TESTS=OFF -DKALIBR_BUILD_BENCH=OFF -DCMAKE_INSTALL_PREFIX=/usr \
  -DCMAKE_CXX_FLAGS="$cxxflags" -DCMAKE_EXE_LINKER_FLAGS="$ldflags" \
  -DCMAKE_MODULE_LINKER_FLAGS="$ldflags" -DCMAKE_SHARED_LINKER_FLAGS="$ldflags"
cd "$KALIBR_ROOT/build-package"
rm -f ./*.deb
cpack -G DEB
ls -l ./*.deb
appstreamcli validate --no-net "$KALIBR_ROOT"/packaging/*.metainfo.xml
# Info-level findings are shown but do not fail the build.
lintian --info --fail-on error,warning ./*.deb
echo "lintian: no error and no warning"
