#!/usr/bin/env bash
# Builds the Debian package from the build folder and checks what a user and a packager get from it: the
# files where the desktop entry and the metainfo say, both valid, computed dependencies, a stripped program
# whose command line answers without a display, and a man page that lists every option.
# Usage: check-package.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

(cd "$build" && cpack -G DEB -B "$scratch/out" >"$scratch/cpack.log" 2>&1) || { cat "$scratch/cpack.log"; fail "cpack -G DEB"; }
deb=$(ls "$scratch"/out/vormelic_*.deb 2>/dev/null | head -n1)
[ -n "$deb" ] || fail "no vormelic_*.deb was made"
echo "package: $(basename "$deb")"

root="$scratch/root"
dpkg-deb -x "$deb" "$root"
depends=$(dpkg-deb -f "$deb" Depends)
for needed in libqt6widgets6 libtesseract5 libcanberra0 tesseract-ocr-chi-sim fonts-noto-cjk qt6-translations-l10n \
    qt6-image-formats-plugins libqt6svg6; do
    grep -q "$needed" <<<"$depends" || fail "Depends lacks $needed: $depends"
done

id=app.vormelic.local
desktop="$root/usr/share/applications/$id.desktop"
metainfo="$root/usr/share/metainfo/$id.metainfo.xml"
[ -f "$desktop" ] || fail "no desktop entry at $desktop"
desktop-file-validate "$desktop" || fail "desktop-file-validate"
[ -f "$metainfo" ] || fail "no metainfo at $metainfo"
appstreamcli validate --no-net "$metainfo" || fail "appstreamcli validate"
grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$metainfo" || fail "the metainfo names another desktop entry"

icon=$(sed -n 's/^Icon=//p' "$desktop")
[ "$icon" = "$id" ] || fail "the desktop entry's icon is $icon"
[ -f "$root/usr/share/icons/hicolor/scalable/apps/$icon.svg" ] || fail "no scalable icon"
for size in 16 24 32 48 64 128 256; do
    png="$root/usr/share/icons/hicolor/${size}x${size}/apps/$icon.png"
    [ -f "$png" ] || fail "no ${size}px icon"
    identify -format '%wx%h' "$png" | grep -qx "${size}x${size}" || fail "the ${size}px icon has another size"
done
exec_name=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$desktop" | sort -u)
[ "$exec_name" = vormelic ] || fail "the desktop entry runs $exec_name"

program="$root/usr/bin/vormelic"
[ -x "$program" ] || fail "no program at /usr/bin/vormelic"
if readelf -S "$program" | grep -q '\.debug_info'; then fail "the packaged program is not stripped"; fi

# The command line answers without a display and starts nothing.
quiet=(env -u DISPLAY -u WAYLAND_DISPLAY HOME="$scratch/home" XDG_RUNTIME_DIR="$scratch/run" QT_QPA_PLATFORM=)
mkdir -p "$scratch/home" "$scratch/run" && chmod 700 "$scratch/run"
"${quiet[@]}" "$program" --help >"$scratch/help.txt" 2>&1 || fail "--help exited $?"
"${quiet[@]}" "$program" --version >"$scratch/version.txt" 2>&1 || fail "--version exited $?"
grep -q "$(dpkg-deb -f "$deb" Version)" "$scratch/version.txt" || fail "--version says $(cat "$scratch/version.txt")"
set +e
"${quiet[@]}" "$program" --no-such-option >/dev/null 2>&1
status=$?
set -e
[ "$status" = 2 ] || fail "an unknown option exited $status, not 2"

man="$root/usr/share/man/man1/vormelic.1.gz"
[ -f "$man" ] || fail "no man page at /usr/share/man/man1/vormelic.1.gz"
manpage=$(zcat "$man" | sed 's/\\-/-/g') # roff writes a hyphen as \-
for option in $(grep -oE '(^|[ ,])--[a-z][a-z-]+' "$scratch/help.txt" | tr -d ' ,' | sort -u); do
    grep -qF -- "$option" <<<"$manpage" || fail "the man page does not list $option"
done

# Removing the package leaves nothing behind: every file it holds is under /usr, and no maintainer script
# makes files of its own.
if dpkg-deb -c "$deb" | awk '{print $6}' | grep -vE '^\./(usr/?.*)?$'; then fail "files outside /usr"; fi
dpkg-deb -e "$deb" "$scratch/control"
for script in preinst postinst prerm postrm; do
    [ ! -e "$scratch/control/$script" ] || fail "the package has a $script script"
done
echo "package checks passed"
