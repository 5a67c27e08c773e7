#!/usr/bin/env bash
# One bounded libFuzzer run: run_fuzzer.sh BINARY SEED_CORPUS WORK_DIR.
# New inputs go to WORK_DIR, never into the seed corpus. On a crash the failing input is
# printed (base64 and hex) so that the CI log alone reproduces it.
set -uo pipefail
binary=$1 seeds=$2 work=$3
seconds=${TVX_FUZZ_SECONDS:-12}
mkdir -p "$work/corpus" "$work/artifacts"
rm -f "$work"/artifacts/*
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
"$binary" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
  -artifact_prefix="$work/artifacts/" "$work/corpus" "$seeds"
rc=$?
for f in "$work"/artifacts/*; do
  [[ -e $f ]] || continue
  echo "fuzz: reproducer $f ($(stat -c %s "$f") bytes); run: $binary $f"
  echo "fuzz: base64:"; base64 -w 0 "$f"; echo
  echo "fuzz: hex:"; od -A x -t x1z -v "$f" | head -n 64
done
exit $rc
