#!/usr/bin/env bash
# Fails when a C++ file of ours does not follow .clang-format; lists the files and what to run.
set -euo pipefail
cd "$(dirname "$0")/.."
CF=$(command -v clang-format-14 || command -v clang-format)
bad=()
while IFS= read -r f; do
  "$CF" --dry-run -Werror "$f" >/dev/null 2>&1 || bad+=("$f")
done < <(git ls-files 'src/*' 'tests/*' 'tools/*' 'bench/*' | grep -E '\.(h|cpp|mm)$' | grep -v node_modules)
if ((${#bad[@]})); then
  printf 'not formatted: %s\n' "${bad[@]}" >&2
  echo "run: $CF -i <file>" >&2
  exit 1
fi
echo "format: every C++ file follows .clang-format"
