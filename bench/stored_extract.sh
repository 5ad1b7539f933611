#!/usr/bin/env bash
# Extracting a stored 1 GiB file with `jox x` against `cp` of the same file,
# measured in the same run (page cache warm for both, best of three each).
# Usage: bench/stored_extract.sh [path/to/jox] [size in MiB]
set -euo pipefail
jox=$(realpath "${1:-out/jox}")
size_mb=${2:-1024}
work=$(mktemp -d /var/tmp/jox-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT
head -c $((size_mb * 1024 * 1024)) /dev/urandom > "$work/big.bin"
(cd "$work" && "$jox" a -m0 big.jox big.bin >/dev/null)
best() {  # best wall time in seconds of three runs of "$@"
  local best=""
  for _ in 1 2 3; do
    rm -rf "$work/out" && mkdir "$work/out"
    local start end
    start=$(date +%s.%N)
    "$@" >/dev/null 2>&1
    end=$(date +%s.%N)
    local t
    t=$(echo "$end - $start" | bc -l)
    if [ -z "$best" ] || [ "$(echo "$t < $best" | bc -l)" = 1 ]; then best=$t; fi
  done
  echo "$best"
}
cat "$work/big.jox" "$work/big.bin" > /dev/null  # warm the cache
t_jox=$(best "$jox" x "$work/big.jox" "$work/out")
t_cp=$(best cp "$work/big.bin" "$work/out/big.bin")
mbps() { echo "scale=1; $size_mb / $1" | bc -l; }
echo "stored-extract: jox x $(mbps "$t_jox") MiB/s, cp $(mbps "$t_cp") MiB/s, ratio $(echo "scale=3; $t_cp / $t_jox" | bc -l)"
