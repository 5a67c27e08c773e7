#!/usr/bin/env bash
# qmllint over the whole Tarvolix module and the QML tests (tests/qml, which import the test
# module TarvolixTest), with the settings of .qmllint.ini; any warning fails.
# Then the QML compiler's pass: a binding or function that it cannot compile fails unless it is
# listed with its reason in scripts/qml_compiler_allowed.txt. The compiler needs FINAL on every
# Q_PROPERTY (one that a subclass could shadow compiles nowhere): scripts/add_final.py adds it.
# --update rewrites the list from the tree as it is (review the difference).
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${TVX_BUILD_DIR:-build}
ALLOWED=scripts/qml_compiler_allowed.txt
status=0
if ! out=$(cmake --build "$BUILD_DIR" --target tarvolix_ui_qmllint 2>&1); then
  printf '%s\n' "$out" | grep -v '^\[' >&2
  echo "qmllint: warnings in the QML module (see above)" >&2
  exit 1
fi
echo "qmllint: no warnings in the QML module"

# The tests, against the module as built and the test module's types (the runner's build makes
# them), with the import paths of the module's own lint command.
if ! out=$(cmake --build "$BUILD_DIR" --target qml_tests 2>&1); then
  printf '%s\n' "$out" | grep -v '^\[' >&2
  echo "qmllint: the QML tests' runner does not build" >&2
  exit 1
fi
lint=$(ninja -C "$BUILD_DIR" -t commands tarvolix_ui_qmllint | grep -F 'qmllint --bare' | tail -n 1)
qmllint=$(sed -E 's/^.*&& *([^ ]*qmllint) .*$/\1/' <<<"$lint")
imports=$(grep -oE -- '-I [^ ]+' <<<"$lint" | tr '\n' ' ')
tests_lint="$qmllint --bare $imports tests/qml/*.qml"
if ! out=$(eval "$tests_lint" 2>&1); then
  printf '%s\n' "$out" >&2
  echo "qmllint: warnings in the QML tests (see above)" >&2
  exit 1
fi
echo "qmllint: no warnings in the QML tests"

if ! python3 scripts/add_final.py --check src >&2; then
  echo "qml compiler: Q_PROPERTYs without FINAL (see above): run scripts/add_final.py" >&2
  status=1
fi
# The same qmllint commands, with the compiler's messages as warnings: one report for both.
report="$BUILD_DIR/qml_compiler.json"
rm -f "$report.module" "$report.tests"
eval "$lint --compiler warning --json $report.module" >/dev/null 2>&1 || true
eval "$tests_lint --compiler warning --json $report.tests" >/dev/null 2>&1 || true
if [[ ! -s "$report.module" || ! -s "$report.tests" ]]; then
  echo "qml compiler: qmllint wrote no report" >&2
  exit 1
fi
python3 - "$report" "$report.module" "$report.tests" <<'PY'
import json, sys
merged = {"files": []}
for part in sys.argv[2:]:
    with open(part, encoding="utf-8") as f:
        merged["files"] += json.load(f).get("files", [])
with open(sys.argv[1], "w", encoding="utf-8") as f:
    json.dump(merged, f)
PY
if [[ "${1:-}" == "--update" ]]; then
  python3 scripts/qml_compiler_gate.py "$report" "$ALLOWED" --write
else
  python3 scripts/qml_compiler_gate.py "$report" "$ALLOWED" || status=1
fi
exit $status
