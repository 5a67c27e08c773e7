#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test with CTest (the fuzz targets' bounded
# runs among them); then the unit and QML tests again under the sanitizers.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
if [[ -f tests/conformance/package-lock.json ]]; then
  npm ci --prefix tests/conformance --no-audit --no-fund --loglevel=error
fi
scripts/check_format.sh
# Warnings are errors here, so that none creeps in unnoticed.
TVX_CMAKE_ARGS="-DTVX_WERROR=ON ${TVX_CMAKE_ARGS:-}" scripts/build.sh
BUILD_DIR=${TVX_BUILD_DIR:-build}
scripts/lint_qml.sh
# Both runs always happen, so that one failure does not hide the other's reports.
status=0
ctest --test-dir "$BUILD_DIR" --output-on-failure -j "${TVX_TEST_JOBS:-4}" "$@" || status=1
scripts/sanitize.sh || status=1
exit $status
