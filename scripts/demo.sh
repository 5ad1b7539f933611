#!/usr/bin/env bash
# The main job: pack examples/demo into an installer and run it under Wine in
# silent mode into a temporary folder; print what it extracted and its exit code.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out="$root/out"
mkdir -p "$WINEPREFIX"
cd "$root/examples"
rm -f "$out/demo-setup.exe" "$out/demo-setup32.exe"
"$out/jox" a -m5 -z"$root/examples/demo-script.txt" -sfx"$out/joxsfx64.exe" "$out/demo-setup.exe" demo
"$out/jox" a -m5 -z"$root/examples/demo-script.txt" -sfx"$out/joxsfx.exe" "$out/demo-setup32.exe" demo
echo "built $out/demo-setup.exe ($(wc -c < "$out/demo-setup.exe") bytes; the 32-bit installer is $out/demo-setup32.exe)"
dest=$(mktemp -d /tmp/jox-demo.XXXXXX)
echo "running: wine64 demo-setup.exe -s -d$dest"
set +e
xvfb-run -a /usr/lib/wine/wine64 "$out/demo-setup.exe" -s "-dZ:${dest//\//\\}" 2>/dev/null
code=$?
set -e
echo "exit code: $code"
echo "extracted tree:"
(cd "$dest" && find . -type f -printf "%10s  %p\n" | sort -k2)
exit $code
