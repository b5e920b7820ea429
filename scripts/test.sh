#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test (GUI tests on Qt's offscreen platform), then
# a short smoke run of every fuzz target (scripts/fuzz.sh; KALIBR_FUZZ_SMOKE_RUNS inputs each, 0 skips).
set -euo pipefail
source "$(dirname "$0")/common.sh"
kalibr_install_packages
kalibr_build "$@"
cd "$KALIBR_BUILD"
ctest --output-on-failure -j "$(nproc)"
if [ "${KALIBR_FUZZ_SMOKE_RUNS:-20000}" != 0 ]; then
  "$KALIBR_ROOT/scripts/fuzz.sh" "${KALIBR_FUZZ_SMOKE_RUNS:-20000}"
fi
