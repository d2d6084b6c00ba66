#!/usr/bin/env bash
# Makes the pictures of the help pages (share/Html/pictures/*.png) from the
# desktop program's own windows, drawn off screen with the demo data in a
# folder of their own. Run it after changing a window:
#   bash scripts/help_pictures.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
cmake --build "$build" --target zelmora-help-pictures >/dev/null
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
out=share/Html/pictures
mkdir -p "$out"
ZELMORA_HOME="$home" QT_QPA_PLATFORM=offscreen "$build/tools/zelmora-help-pictures" "$out"
echo "help pictures written to $out" >&2
