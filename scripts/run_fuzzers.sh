#!/usr/bin/env bash
# Runs every libFuzzer target briefly: first over its saved inputs
# (tests/data/<target>/, regressions), then a short random exploration.
set -euo pipefail
dir=${1:-build/fuzz}
seconds=${FUZZ_SECONDS:-15}
shopt -s nullglob
found=0
for fuzzer in "$dir"/*_fuzzer; do
  [ -x "$fuzzer" ] || continue
  found=1
  name=$(basename "$fuzzer" _fuzzer)
  work=$(mktemp -d)
  seeds=()
  [ -d "tests/data/$name" ] && seeds+=("tests/data/$name")
  # The whole-archive target starts from the archives of other tools.
  [ "$name" = archive ] && seeds+=("tests/corpus")
  echo "fuzz: $name (${seconds}s)"
  ASAN_OPTIONS=detect_leaks=0 "$fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=0 "$work" "${seeds[@]}" >"$work.log" 2>&1 || { tail -n 40 "$work.log"; exit 1; }
  rm -rf "$work" "$work.log"
done
[ "$found" = 1 ] || echo "fuzz: no fuzz targets built"
