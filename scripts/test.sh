#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test with CTest (the fuzz targets' bounded
# runs among them); then the unit and QML tests again under the sanitizers.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
if [[ -f tests/conformance/package-lock.json ]]; then
  npm ci --prefix tests/conformance --no-audit --no-fund --loglevel=error
fi
scripts/build.sh
BUILD_DIR=${TVX_BUILD_DIR:-build}
ctest --test-dir "$BUILD_DIR" --output-on-failure -j "${TVX_TEST_JOBS:-4}" "$@"
scripts/sanitize.sh
