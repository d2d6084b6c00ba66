#!/usr/bin/env bash
# Builds the Debian package of Zelmora from the release build (set up and
# brought up to date first; nothing is rebuilt that is current):
#   bash scripts/package.sh        ->  build/package/zelmora_<version>_<arch>.deb
# Install it with: apt install ./build/package/zelmora_*.deb
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh release
out=build/package
rm -rf "$out/_CPack_Packages" "$out"/zelmora_*.deb
cpack --config build/release/CPackConfig.cmake -B "$out" >"$out.log" 2>&1 || {
    cat "$out.log" >&2
    exit 1
}
deb=$(ls "$out"/zelmora_*.deb)
rm -rf "$out/_CPack_Packages"
echo "$deb"
