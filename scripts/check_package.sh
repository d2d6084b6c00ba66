#!/usr/bin/env bash
# Builds the Debian package from the release build and checks it as a
# laboratory's IT would meet it: what it holds, lintian, and the programs
# installed into a fresh root run from another folder, with their shared
# files found where the package put them.
#   bash scripts/check_package.sh
set -euo pipefail
cd "$(dirname "$0")/.."
src=$PWD
deb=$(bash scripts/package.sh | tail -n 1)
deb=$src/$deb
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
    echo "package check: $*" >&2
    exit 1
}
echo "package: $(basename "$deb") ($(du -k "$deb" | cut -f1) KiB)"

# What it holds.
dpkg-deb --contents "$deb" | awk '{print $NF}' | sed 's|^\./|/|' >"$work/contents"
app=org.zelmora.Zelmora
hicolor=/usr/share/icons/hicolor
expected=(
    /usr/bin/zelmora /usr/bin/zelmora-cli /usr/bin/zelmora-sim
    /usr/share/zelmora/Templates/report.rpt /usr/share/zelmora/Sound/start.wav
    /usr/share/doc/zelmora/copyright /usr/share/doc/zelmora/changelog.gz
    /usr/share/applications/$app.desktop /usr/share/metainfo/$app.metainfo.xml
    /usr/share/mime/packages/zelmora.xml
    $hicolor/scalable/apps/$app.svg $hicolor/48x48/apps/$app.png $hicolor/256x256/apps/$app.png
    $hicolor/scalable/mimetypes/application-x-zelmora-chromatogram.svg
    $hicolor/32x32/mimetypes/application-x-zelmora-chromatogram.png
    $hicolor/scalable/mimetypes/application-x-zelmora-method.svg
    $hicolor/scalable/mimetypes/application-x-zelmora-report-template.svg
    $hicolor/scalable/mimetypes/application-x-aia-chromatogram.svg
    /usr/share/man/man1/zelmora.1.gz /usr/share/man/man1/zelmora-cli.1.gz
    /usr/share/man/man1/zelmora-sim.1.gz
    /usr/share/bash-completion/completions/zelmora-cli
)
for f in "${expected[@]}"; do
    grep -qx "$f" "$work/contents" || fail "$f is missing from the package"
done
dpkg-deb --field "$deb" Depends | grep -q libqt6widgets6 || fail "Depends does not name the linked Qt libraries"

# lintian: warnings are shown, errors fail.
lintian --tag-display-limit 0 --fail-on error "$deb" >"$work/lintian" 2>&1 || {
    cat "$work/lintian" >&2
    fail "lintian reports errors"
}
grep -v "running with root privileges" "$work/lintian" | sed 's/^/lintian: /' || true

# The desktop entry and the software centre's description.
dpkg-deb -x "$deb" "$work/unpacked"
desktop-file-validate "$work/unpacked/usr/share/applications/$app.desktop" ||
    fail "desktop-file-validate rejects the desktop entry"
appstreamcli validate --no-net "$work/unpacked/usr/share/metainfo/$app.metainfo.xml" >"$work/appstream" 2>&1 || {
    cat "$work/appstream" >&2
    fail "appstreamcli rejects the metainfo file"
}

# Installed into a fresh root by dpkg itself; its dependencies are this
# machine's, so they are not asked of the empty root.
root=$work/root
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
touch "$root/var/lib/dpkg/status" "$root/var/lib/dpkg/available"
dpkg --root="$root" --force-depends --force-not-root --force-script-chrootless \
    --log=/dev/null -i "$deb" >"$work/dpkg.log" 2>&1 || {
    cat "$work/dpkg.log" >&2
    fail "dpkg could not install the package into a fresh root"
}

# The installed command-line tool, run from another folder, with a data
# folder of its own: the demo, then a report on the demo's chromatogram
# (which needs the installed report template).
run=$work/elsewhere
mkdir -p "$run"
cd "$run"
export ZELMORA_HOME=$work/home
cli=$root/usr/bin/zelmora-cli
"$cli" demo >"$work/demo.txt" 2>"$work/demo.err" || {
    cat "$work/demo.err" >&2
    fail "the installed zelmora-cli demo failed"
}
grep -q "Метан" "$work/demo.txt" || fail "the installed demo printed no peak table"
folder=$("$cli" status --json | python3 -c 'import json,sys; print(json.load(sys.stdin)["programFolder"])')
[[ $folder == "$root/usr/share/zelmora" ]] || fail "the installed program looks for its files in $folder"
stg=$(find "$ZELMORA_HOME" -name '*.stg' | head -n 1)
[[ -n $stg ]] || fail "the demo wrote no chromatogram"
"$cli" report "$stg" --out "$work/report.rtf" >/dev/null 2>"$work/report.err" || {
    cat "$work/report.err" >&2
    fail "no report from the installed template"
}
grep -q '{\\rtf' "$work/report.rtf" || fail "the report is not RTF"
"$root/usr/bin/zelmora" --version >/dev/null || fail "the installed desktop program does not answer --version"

# The desktop knows the chromatogram the program wrote: the file types of
# the root (a fresh root has no trigger to build its MIME database: built
# here as the trigger would) over this machine's.
update-mime-database "$root/usr/share/mime" >/dev/null 2>&1
type=$(XDG_DATA_DIRS=$root/usr/share:/usr/share XDG_DATA_HOME=$work/xdg XDG_CURRENT_DESKTOP=GNOME \
    GIO_USE_VFS=local xdg-mime query filetype "$stg" 2>/dev/null)
[[ $type == application/x-zelmora-chromatogram ]] ||
    fail "xdg-mime names the chromatogram ${type:-nothing}, not application/x-zelmora-chromatogram"
cd "$src"
echo "package check: passed"
