#!/usr/bin/env bash
# qmllint over the whole Tarvolix module, with the settings of .qmllint.ini; any warning fails.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${TVX_BUILD_DIR:-build}
if ! out=$(cmake --build "$BUILD_DIR" --target tarvolix_ui_qmllint 2>&1); then
  printf '%s\n' "$out" | grep -v '^\[' >&2
  echo "qmllint: warnings in the QML module (see above)" >&2
  exit 1
fi
echo "qmllint: no warnings in the QML module"
