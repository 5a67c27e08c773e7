#!/usr/bin/env bash
# Fails when a C++ file of ours does not follow .clang-format; lists the files and what to run.
# Fails also on the coroutine mistakes the compiler lets through (scripts/check_coroutines.py):
# co_await inside a condition, reference parameters of coroutines, and screen waits that do not
# go through alive(), in src/.
set -euo pipefail
cd "$(dirname "$0")/.."
CF=$(command -v clang-format-14 || command -v clang-format)
bad=()
while IFS= read -r f; do
  "$CF" --dry-run -Werror "$f" >/dev/null 2>&1 || bad+=("$f")
done < <(git ls-files 'src/*' 'tests/*' 'tools/*' 'bench/*' | grep -E '\.(h|cpp|mm)$' | grep -v node_modules)
status=0
if ((${#bad[@]})); then
  printf 'not formatted: %s\n' "${bad[@]}" >&2
  echo "run: $CF -i <file>" >&2
  status=1
else
  echo "format: every C++ file follows .clang-format"
fi
mapfile -t sources < <(git ls-files 'src/*' | grep -E '\.(h|cpp|mm)$')
if ! python3 scripts/check_coroutines.py "${sources[@]}" >&2; then
  echo "coroutines: bind an awaited value to a local before testing it, and take coroutine parameters by value, and wait in screens through alive()" >&2
  status=1
else
  echo "coroutines: no co_await in a condition, no reference parameter of a coroutine, every screen wait through alive()"
fi
exit $status
