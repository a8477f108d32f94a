#!/usr/bin/env bash
# The program in GNOME Shell on X11: gnome-shell on a private Xvfb with private buses, the program on the same
# X server, real keys through XTEST. Outcomes are read from the X server and the disk.
# Checks: the show-or-hide shortcut is an X11 key grab and shows the shelf; the hidden shelf lets clicks reach the
# window below; the pointer resting at the top edge (over GNOME's top bar, away from the hot corner) reveals the
# shelf; a screenshot that was already in GNOME Shell's folder before the first start is not hung; Shift+Print
# becomes one card; a clicked card pastes into Nautilus with Ctrl+V as a copy with ordinary permissions; a card
# dragged into Nautilus (GTK 4, which reads the drag's files without a timestamp) is copied there with ordinary
# permissions and its stored file stays; an image another X client copies becomes one card, and none again after
# a restart; the settings say what holds here (the folder read, the shortcuts, the hover) and Ctrl+Alt+C copies
# the newest card; GNOME has no tray host, and the program says what shows the shelf instead.
# Usage: gnome-x11.sh PROGRAM
set -euo pipefail
program=$1
source "$(dirname "$0")/lib.sh"
require_tools gnome-shell Xvfb xdotool xwininfo xev xclip gdbus dbus-daemon convert /usr/bin/python3

# The session runs in this script's own environment, as whoever runs it.
make_scratch
fail_logs=(shell app xev nautilus)
mkdir -p "$scratch"/{home/Screenshots,data,run}
chmod 700 "$scratch/run"
write_settings
# Under a name of its own, so that no other copy of the program on this machine is taken for it.
cp "$program" "$scratch/vormelic-gnome"
program_class=vormelic-gnome
export HOME=$scratch/home XDG_CONFIG_HOME=$scratch/config XDG_DATA_HOME=$scratch/data XDG_RUNTIME_DIR=$scratch/run
export XDG_CURRENT_DESKTOP=GNOME XDG_SESSION_TYPE=x11 LANG=C.UTF-8 LANGUAGE=en
export QT_LOGGING_RULES='app.vormelic.local.*.debug=true' QT_QPA_PLATFORM=xcb
unset WAYLAND_DISPLAY
# Without user-dirs.dirs GNOME Shell saves into $HOME/Screenshots: one shot there from before the first start.
convert -size 640x400 xc:navy "$scratch/home/Screenshots/Screenshot from before.png"

Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$scratch/display" 2>/dev/null &
pids+=("$!")
wait_for 10 test -s "$scratch/display" || fail "Xvfb did not start"
export DISPLAY=":$(head -n1 "$scratch/display")"
start_buses
export DBUS_SESSION_BUS_ADDRESS=unix:path=$scratch/run/bus DBUS_SYSTEM_BUS_ADDRESS=unix:path=$scratch/run/system

start shell gnome-shell --x11 --replace --unsafe-mode
wait_for 60 grep -q 'GNOME Shell started' "$scratch/shell.log" || fail "gnome-shell did not start"
# GNOME starts in the overview, which covers every window: leave it as a user would.
sleep 1
gdbus call --session --dest org.gnome.Shell --object-path /org/gnome/Shell --method org.gnome.Shell.Eval \
    'Main.overview.hide();' >/dev/null || true

start_program "$scratch/vormelic-gnome"

# No tray host in stock GNOME: said once, naming what shows the shelf.
grep -q 'No tray host' "$scratch/app.log" || fail "the missing tray host was not said"
grep -q 'Global shortcut Ctrl+Alt+T registered' "$scratch/app.log" || fail "Ctrl+Alt+T was not registered"
echo "ok: no tray host is said, and Ctrl+Alt+T is grabbed"

xdotool key ctrl+alt+t
wait_for 15 panel_shown || fail "Ctrl+Alt+T did not show the shelf"
echo "ok: Ctrl+Alt+T shows the shelf"
sleep 1 # the shelf has slid down
xdotool key ctrl+alt+t
panel_hidden() { ! panel_shown; }
wait_for 15 panel_hidden || fail "Ctrl+Alt+T did not hide the shelf"

# A window of another program under the hidden shelf's band gets the clicks made there.
open_window_below
xdotool windowactivate --sync "$(window_below)" 2>/dev/null || true
xdotool mousemove 1500 150
sleep 0.5
before=$(presses)
xdotool click 1
clicked() { [ "$(presses)" -gt "$before" ]; }
wait_for 5 clicked || fail "a click in the hidden shelf's band did not reach the window below"
echo "ok: the hidden shelf lets a click through to the window below"

# Resting at the top edge reveals the shelf: a glide (a warp is no motion), x kept clear of the hot corner.
xdotool mousemove 900 300
sleep 0.5
panel_shown && fail "the shelf showed before the pointer reached the top edge"
xdotool mousemove 900 0 sleep 0.06 mousemove_relative 3 0 sleep 0.06 mousemove_relative 3 0 \
    sleep 0.06 mousemove_relative 3 0 sleep 0.06 mousemove_relative 3 0
wait_for 10 panel_shown || fail "resting at the top edge did not reveal the shelf"
echo "ok: the pointer resting at the top edge reveals the shelf"
xdotool mousemove 900 600

has_card() { [ "$(cards Screenshot)" -ge 1 ]; }
xdotool key shift+Print
wait_for 20 has_card || fail "the screenshot did not become a card: $(ls "$scratch/home/Screenshots")"
sleep 2
shots=$(cards Screenshot)
[ "$shots" = 1 ] || fail "$shots cards, where only the new screenshot should hang"
echo "ok: Shift+Print became one card; the screenshot from before the first start did not"

# Nautilus takes a copied card with Ctrl+V; the card's own file stays in the store.
inbox=$scratch/data/Vormelic/Screenshots
add_shot() { # add_shot COLOUR NAME: a new screenshot arrives in the watched folder, written whole
    convert -size 300x200 "xc:$1" "png:$inbox/.$2.part" && mv "$inbox/.$2.part" "$inbox/$2"
}
card_at() { # card_at COLOUR: "X Y", the centre of that colour in the shelf's band, once it shows there
    local box w h x y
    import -silent -window root "$scratch/screen.png" 2>/dev/null || return 1
    box=$(convert "$scratch/screen.png" -crop 1920x210+0+0 +repage -fill black +opaque "$1" -format '%@' info: 2>/dev/null)
    IFS='x+' read -r w h x y <<<"$box"
    [ "${w:-0}" -ge 40 ] && [ "${h:-0}" -ge 20 ] || return 1
    echo "$((x + w / 2)) $((y + h / 2))"
}
shows_card() { card_at "$1" >/dev/null; }
readable_by_all() { [ "$(( $(stat -c '%#a' "$1") & 044 ))" = 36 ]; }
newest=FF00FF # the colour of the newest card, which Ctrl+Alt+C copies below
if command -v nautilus >/dev/null; then
    mkdir -p "$scratch/home/Files"
    # Through GIO's local file access: gvfs's daemons wait for system services the private session does not run.
    start nautilus env GIO_USE_VFS=local nautilus --new-window "$scratch/home/Files"
    nautilus_window() { xdotool search --onlyvisible --class org.gnome.Nautilus 2>/dev/null | tail -n1 | grep .; }
    wait_for 30 nautilus_window >/dev/null || fail "Nautilus's window did not show"
    files=$(nautilus_window)
    # Low on the screen, clear of the shelf.
    xdotool windowmove "$files" 400 450 windowsize "$files" 900 500
    sleep 1
    in_files() { xdotool mousemove 1000 850 click 1; }
    files_active() { [ "$(xdotool getactivewindow 2>/dev/null)" = "$files" ]; }

    add_shot magenta a.png
    wait_for 20 shows_card magenta || fail "the new screenshot's card did not show"
    xclip -selection clipboard -i /dev/null
    read -r cx cy <<<"$(card_at magenta)"
    xdotool mousemove "$cx" "$cy" click 1 # a click on a card copies it
    offers_file() { xclip -selection clipboard -t TARGETS -o 2>/dev/null | grep -q '^text/uri-list$'; }
    wait_for 15 offers_file || fail "the clicked card is not on the clipboard with its file"
    in_files
    wait_for 10 files_active || fail "Nautilus did not take the keyboard"
    xdotool key ctrl+v
    wait_for 15 test -s "$scratch/home/Files/a.png" || fail "Ctrl+V in Nautilus did not paste the card's file"
    pasted_colour() { convert "$scratch/home/Files/a.png" -format '%[hex:p{10,10}]' info: 2>/dev/null | grep -qi '^FF00FF'; }
    wait_for 10 pasted_colour || fail "the pasted file is not the card's image"
    [ -f "$inbox/a.png" ] || fail "the pasted card's own file left the store"
    readable_by_all "$scratch/home/Files/a.png" || fail "the pasted copy kept the store's private permissions"
    echo "ok: a copied card pastes into Nautilus; the stored file stays"

    # A card dragged into Nautilus's file list, by the pointer holding its button, is copied there.
    add_shot lime b.png
    newest=00FF00
    wait_for 20 shows_card lime || fail "the second screenshot's card did not show"
    read -r cx cy <<<"$(card_at lime)"
    tx=1000 ty=800
    xdotool mousemove "$cx" "$cy" sleep 0.5 mousedown 1 sleep 0.2
    for step in $(seq 1 30); do
        xdotool mousemove "$((cx + (tx - cx) * step / 30))" "$((cy + (ty - cy) * step / 30))" sleep 0.03
    done
    xdotool sleep 0.5 mousemove_relative 2 0 sleep 0.5 mousemove_relative -- -2 0 sleep 0.5 mouseup 1
    wait_for 15 test -s "$scratch/home/Files/b.png" || fail "the card dragged into Nautilus was not dropped there"
    sleep 1 # a move would take the stored file away now
    cmp -s "$scratch/home/Files/b.png" "$inbox/b.png" || fail "the dropped file is not the card's, or the card's left the store"
    readable_by_all "$scratch/home/Files/b.png" || fail "the dropped copy kept the store's private permissions"
    echo "ok: a card dragged into Nautilus is copied; the stored file stays"

else
    echo "not run: Nautilus is not installed"
fi

# What the settings say about shortcuts and screenshots holds on this desktop: they name the folder Shift+Print
# saved into (its screenshot became a card above), the show-or-hide shortcut that showed the shelf and the hover
# at the top bar that revealed it; the copy-latest shortcut they offer copies the newest card.
if command -v tesseract >/dev/null; then
    "$scratch/vormelic-gnome" --settings >/dev/null 2>&1 || fail "the settings command failed"
    settings_window() { xdotool search --onlyvisible --name '^Vormelic Settings$' 2>/dev/null | head -n1 | grep .; }
    wait_for 20 settings_window >/dev/null || fail "the settings window did not show"
    settings_text() {
        local geometry
        geometry=$(xwininfo -id "$(settings_window)" | awk '/Absolute upper-left X/ {x=$4} /Absolute upper-left Y/ {y=$4}
            /Width/ {w=$2} /Height/ {h=$2} END {print w "x" h "+" x "+" y}')
        import -silent -window root "$scratch/settings.png" 2>/dev/null || return 1
        convert "$scratch/settings.png" -crop "$geometry" +repage -resize 300% "$scratch/settings-3x.png" &&
            tesseract "$scratch/settings-3x.png" - --psm 6 -l eng 2>/dev/null | tr -s ' ' >"$scratch/settings.txt"
        # The scratch folder's random name is left out: text recognition confuses its I and l.
        grep -q "Reads new screenshots from /.*/home/Screenshots\." "$scratch/settings.txt" &&
            grep -q 'Show / hide shortcut.*Ctrl+Alt+T' "$scratch/settings.txt" &&
            grep -q 'Hover the top bar to show' "$scratch/settings.txt"
    }
    wait_for 30 settings_text ||
        fail "the settings do not say what this desktop does: $(cat "$scratch/settings.txt" 2>/dev/null)"
    xdotool key --window "$(settings_window)" Escape 2>/dev/null || true
    xclip -selection clipboard -i /dev/null
    xdotool key ctrl+alt+c
    copied_newest() {
        xclip -selection clipboard -t image/png -o >"$scratch/latest.png" 2>/dev/null &&
            convert "$scratch/latest.png" -format '%[hex:p{10,10}]' info: 2>/dev/null | grep -qi "^$newest"
    }
    wait_for 15 copied_newest || fail "Ctrl+Alt+C did not copy the newest card"
    echo "ok: the settings name the folder that is read, Ctrl+Alt+T and the hover; Ctrl+Alt+C copies the newest card"
else
    echo "not run: tesseract is not installed"
fi

quit_program
echo "ok: the program quit"

# Clipboard images: what is on the clipboard at start (GNOME's screenshot) is old; an image another X client
# copies is one card, and none again after a restart.
/usr/bin/python3 - "$scratch/config/vormelic/standard.json" <<'PY'
import json, sys
store = json.load(open(sys.argv[1]))
store["clipboardImagesEnabled"] = True
json.dump(store, open(sys.argv[1], "w"))
PY
start_program "$scratch/vormelic-gnome"
sleep 2
[ "$(clipboard_files)" = 0 ] || fail "the screenshot already on the clipboard at start became a card"
convert -size 320x200 xc:cyan "$scratch/copied.png"
xclip -selection clipboard -t image/png -i "$scratch/copied.png" &
pids+=("$!")
one_clip() { [ "$(clipboard_files)" = 1 ]; }
wait_for 20 one_clip || fail "the copied image made $(clipboard_files) cards"
sleep 2
one_clip || fail "the copied image made $(clipboard_files) cards"
echo "ok: an image another X client copied became one card"
quit_program
start_program "$scratch/vormelic-gnome"
xdotool mousemove 960 500 click 1 # the focus moves about the desktop
sleep 3
[ "$(clipboard_files)" = 1 ] || fail "after a restart the image on the clipboard made $(clipboard_files) cards"
echo "ok: after a restart the image on the clipboard made no second card"
quit_program
