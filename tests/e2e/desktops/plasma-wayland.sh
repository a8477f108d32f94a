#!/usr/bin/env bash
# The program in KDE Plasma on Wayland: kwin_wayland on a virtual output with XWayland, plasmashell with its
# system tray, the program on XWayland, all as an unprivileged user with private session and system buses.
# Shortcuts are fired through KDE's own shortcut service, the pointer and keys go through KWin's fake input
# protocol; outcomes are read from the session bus, the X server, the Wayland clipboard and the disk.
# Checks: both shortcuts are registered in the session's shortcut service and fire (the shelf shows, the
# latest card is copied), and leave on quit; the tray icon is registered with plasmashell's tray; Spectacle
# saves into the inbox and its settings come back to the byte on quit; an image copied by a native Wayland
# program becomes one card, and none again after a restart; the hidden shelf leaves no window over the
# desktop and a click there reaches the window below; a clicked card pastes into Dolphin on Wayland as the
# card's file, and a card dragged into Dolphin is copied through its menu; quitting leaves no clipboard watcher
# behind.
# Usage: plasma-wayland.sh PROGRAM FAKE-POINTER (tools/kwin-fake-pointer.c, built)
set -euo pipefail
program=$1
pointer_tool=$2
source "$(dirname "$0")/lib.sh"
[ -x "$pointer_tool" ] || { echo "SKIP: $pointer_tool was not built (libwayland-dev)"; exit 77; }
require_tools kwin_wayland plasmashell spectacle wl-copy wl-paste xwininfo xdotool xclip xev gdbus dbus-daemon \
    dbus-update-activation-environment convert /usr/bin/python3

# Every process of this session, started here or activated on its bus, has the session's runtime folder in
# its environment: those are the ones to end.
session_pids() {
    local pid
    for pid in $(ls /proc | grep -x '[0-9]*'); do
        [ "$pid" = $$ ] && continue
        tr '\0' '\n' 2>/dev/null <"/proc/$pid/environ" | grep -qxF "XDG_RUNTIME_DIR=$scratch/run" && echo "$pid"
    done
    return 0
}
session_processes() { session_pids; }
make_scratch
fail_logs=(kwin shell app pointer xev dolphin)
# KWin and plasmashell run as a user, never as root: the session runs as an unprivileged user of its own.
as_desktop_user

mkdir -p "$scratch"/{home/Pictures,data,run,bin,grabs/config}
chmod 700 "$scratch/run"
write_settings '"clipboardImagesEnabled": true'
# Spectacle's settings as 22.12 writes them, which must come back exactly.
printf '[General]\nautoSaveImage=false\nonLaunchAction=UseLastUsedCapturemode\n\n[Save]\ndefaultSaveLocation=file://%s/\n' \
    "$scratch/home/Pictures" >"$scratch/config/spectaclerc"
# The program as the package installs it, without debug information: KWin, with its permission checks off for
# the fake input tool, reads through the whole executable of every Wayland client that connects (the program's
# own clipboard client is one), and a build with debug information holds the compositor up for seconds.
strip --strip-debug -o "$scratch/bin/vormelic" "$program"
# The packaged kwin_wayland carries a file capability, which an unprivileged exec in a container may refuse; a
# copy keeps its name and runs without it.
cp "$(command -v kwin_wayland)" "$scratch/bin/kwin_wayland"
cp "$pointer_tool" "$scratch/bin/kwin-fake-pointer"
mkfifo "$scratch/pointer.in"
convert -size 320x200 xc:cyan "$scratch/copied.png"
hand_over_scratch

cat >"$scratch/env" <<VARS
export HOME=$scratch/home XDG_CONFIG_HOME=$scratch/config XDG_DATA_HOME=$scratch/data XDG_RUNTIME_DIR=$scratch/run
export DBUS_SESSION_BUS_ADDRESS=unix:path=$scratch/run/bus DBUS_SYSTEM_BUS_ADDRESS=unix:path=$scratch/run/system
export XDG_SESSION_TYPE=wayland XDG_CURRENT_DESKTOP=KDE KDE_FULL_SESSION=true KDE_SESSION_VERSION=5
export WAYLAND_DISPLAY=vormelic-kwin PATH=$scratch/bin:\$PATH LANG=C.UTF-8 LANGUAGE=en
export QT_QUICK_BACKEND=software LIBGL_ALWAYS_SOFTWARE=1 QT_LOGGING_RULES='app.vormelic.local.*.debug=true'
VARS
bus() { # bus DEST PATH METHOD ARGS...
    local dest=$1 path=$2 method=$3
    shift 3
    in_session gdbus call --session --dest "$dest" --object-path "$path" --method "$method" "$@"
}

start_buses

# KWin offers its fake input protocol only to programs a desktop entry grants it; this compositor, private to
# the test, grants it to every client of its own socket.
start kwin env KWIN_WAYLAND_NO_PERMISSION_CHECKS=1 kwin_wayland --virtual --xwayland --width 1920 --height 1080 --socket vormelic-kwin
kwin_pid=${pids[-1]}
xwayland_display() { # the display number on the command line of KWin's child XWayland
    local stat
    for stat in /proc/[0-9]*/stat; do
        [ "$(cut -d' ' -f4 "$stat" 2>/dev/null)" = "$kwin_pid" ] || continue
        tr '\0' ' ' 2>/dev/null <"${stat%/stat}/cmdline" | sed -n 's/^[^ ]*Xwayland \(:[0-9]*\) .*/\1/p'
    done | grep .
}
wait_for 60 xwayland_display >/dev/null || fail "kwin_wayland did not start XWayland"
display=$(xwayland_display)
wait_for 30 in_session xdpyinfo >/dev/null 2>&1 || fail "XWayland $display does not answer"
# Services the bus starts on demand (the activity manager, kded) need the session's display and variables.
in_session env QT_QPA_PLATFORM=wayland dbus-update-activation-environment --all
start shell env QT_QPA_PLATFORM=wayland plasmashell
tray_host() { bus org.kde.StatusNotifierWatcher /StatusNotifierWatcher org.freedesktop.DBus.Properties.Get \
    org.kde.StatusNotifierWatcher IsStatusNotifierHostRegistered 2>/dev/null | grep -q true; }
wait_for 60 tray_host || fail "plasmashell's system tray did not start"
echo "ok: kwin_wayland, XWayland $display and plasmashell with its tray are up"

# The pointer: one line per action on a pipe, each answered once KWin has handled it.
start pointer bash -c 'exec kwin-fake-pointer <"$0"' "$scratch/pointer.in"
exec 7>"$scratch/pointer.in"
wait_for 10 grep -q ready "$scratch/pointer.log" || fail "the fake pointer did not start"
pointer() {
    local answered
    answered=$(grep -c '^ok' "$scratch/pointer.log" || true)
    echo "$*" >&7
    handled() { [ "$(grep -c '^ok' "$scratch/pointer.log" || true)" -gt "$answered" ]; }
    wait_for 10 handled || fail "the pointer did not $*"
}

# The program's windows on XWayland: the shelf panel is the one 210 pixels high.
panel_state() {
    local id
    for id in $(in_session xdotool search --classname vormelic 2>/dev/null); do
        if in_session xwininfo -id "$id" 2>/dev/null | grep -q 'Height: 210'; then
            in_session xwininfo -id "$id" | sed -n 's/.*Map State: //p'
            return 0
        fi
    done
    echo none
}
panel_shown() { [ "$(panel_state)" = IsViewable ]; }
shortcut_names() { bus org.kde.kglobalaccel /component/vormelic org.kde.kglobalaccel.Component.shortcutNames 2>&1; }
invoke() { bus org.kde.kglobalaccel /component/vormelic org.kde.kglobalaccel.Component.invokeShortcut "$1" >/dev/null; }
# Who holds a combination in the shortcut service (Qt's key code: Ctrl 0x04000000, Alt 0x08000000).
holder() { bus org.kde.kglobalaccel /kglobalaccel org.kde.KGlobalAccel.action "$1"; }
ctrl_alt_t=$((0x0C000000 + 0x54)) ctrl_alt_c=$((0x0C000000 + 0x43))
watchers() { # the program's clipboard watchers in this session
    local pid
    for pid in $(session_pids); do
        [ "$(tr '\0' ' ' 2>/dev/null <"/proc/$pid/cmdline")" = "/usr/bin/wl-paste --watch echo selection " ] && echo "$pid"
    done
    return 0
}

# Spectacle updates a settings file of an older version when it first runs: the user's file is the one it
# leaves after a first shot of the user's own.
in_session spectacle -b -n -f -o "$scratch/home/Pictures/first.png" || fail "spectacle failed before the program ran"
rm -f "$scratch/home/Pictures/first.png"
cp "$scratch/config/spectaclerc" "$scratch/spectaclerc.user"
# Screen grabs read Spectacle's settings from a folder of their own, so that the user's stay as they are.
grab() { in_session env XDG_CONFIG_HOME="$scratch/grabs/config" spectacle -b -n -f -o "$1"; }
grab "$scratch/grabs/without-program.png" || fail "no screen grab"

start_program vormelic
grep -q "KDE's shortcut service registers the shortcuts" "$scratch/app.log" || fail "KDE's shortcut service was not chosen"

# Both shortcuts are actions of the program's component, holding their combinations.
wait_for 10 eval 'shortcut_names | grep -q toggle-shelf' || fail "toggle-shelf is not registered: $(shortcut_names)"
shortcut_names | grep -q copy-latest || fail "copy-latest is not registered: $(shortcut_names)"
holder "$ctrl_alt_t" | grep -q "'vormelic', 'toggle-shelf'" || fail "Ctrl+Alt+T is held by $(holder "$ctrl_alt_t")"
holder "$ctrl_alt_c" | grep -q "'vormelic', 'copy-latest'" || fail "Ctrl+Alt+C is held by $(holder "$ctrl_alt_c")"
echo "ok: Ctrl+Alt+T and Ctrl+Alt+C are registered in the session's shortcut service"

# The tray icon is an item of plasmashell's tray, registered from the program's own bus connection.
tray_items() { bus org.kde.StatusNotifierWatcher /StatusNotifierWatcher org.freedesktop.DBus.Properties.Get \
    org.kde.StatusNotifierWatcher RegisteredStatusNotifierItems; }
our_item() {
    local item
    for item in $(tray_items | grep -o "'[^']*'" | tr -d "'"); do
        bus org.freedesktop.DBus / org.freedesktop.DBus.GetConnectionUnixProcessID "${item%%/*}" 2>/dev/null |
            grep -qx "(uint32 $app_pid,)" && return 0
    done
    return 1
}
wait_for 20 our_item || fail "no tray item of the program in plasmashell's tray: $(tray_items)"
# Where the panel changed once the item came, left of the clock: the program's icon. A click there through
# plasmashell opens the program's menu, a popup of the program on XWayland.
icon_box() { # "X Y W H" of what changed in the panel, left of the clock
    grab "$scratch/grabs/with-program.png" || return 1
    convert "$scratch/grabs/without-program.png" "$scratch/grabs/with-program.png" -compose difference \
        -composite -crop 1770x44+0+1036 -threshold 5% -format '%@' info: 2>/dev/null |
        sed -n 's/^\([0-9]*\)x\([0-9]*\)+\([0-9]*\)+\([0-9]*\)$/\3 \4 \1 \2/p' | grep -v '^0 0 0 0$' | grep .
}
wait_for 20 icon_box >/dev/null || fail "the program's icon did not show in the panel"
read -r icon_x icon_y icon_w icon_h <<<"$(icon_box)"
# The menu's place from the program's log, its pixels from the screen: the light menu over the dark wallpaper.
menu_place() { sed -n 's/.*Status menu at QPoint(\([0-9]*\),\([0-9]*\)).*/\1 \2/p' "$scratch/app.log" | tail -n1 | grep .; }
menu_shown() {
    local x y
    read -r x y <<<"$(menu_place)" || return 1
    grab "$scratch/grabs/menu.png" || return 1
    [ "$(convert "$scratch/grabs/menu.png" -crop "1x1+$((x + 60))+$((y + 60))" -colorspace Gray -format '%[fx:int(255*p)]' info:)" -gt 200 ]
}
menu_place >/dev/null && fail "a menu shows before the icon was clicked"
pointer move $((icon_x + 10)) $((1036 + icon_y + icon_h / 2))
sleep 0.3
pointer click
wait_for 15 menu_shown || fail "a click on the icon at $((icon_x + 10)),$((1036 + icon_y + icon_h / 2)) opened no menu"
# Its first entry shows the shelf. (A click on a Wayland surface instead would leave the menu open: XWayland
# hears of no click outside its own windows.)
read -r menu_x menu_y <<<"$(menu_place)"
pointer move $((menu_x + 60)) $((menu_y + 12))
sleep 0.3
pointer click
wait_for 15 panel_shown || fail "the menu's first entry did not show the shelf"
menu_gone() { ! menu_shown; }
wait_for 10 menu_gone || fail "the menu stayed open after its entry was chosen"
sleep 1 # the shelf has slid down
invoke toggle-shelf
hidden() { [ "$(panel_state)" != IsViewable ]; }
wait_for 15 hidden || fail "the toggle-shelf shortcut did not hide the shelf the menu showed"
echo "ok: the tray icon is hosted by plasmashell; a click on it opens the program's menu, whose first entry shows the shelf"

# Shortcuts fired by the service: the shelf shows, and hides again, leaving no window over the desktop.
[ "$(panel_state)" = IsViewable ] && fail "the shelf shows before the shortcut"
invoke toggle-shelf
wait_for 15 panel_shown || fail "the toggle-shelf shortcut did not show the shelf ($(panel_state))"
sleep 1 # the shelf has slid down
invoke toggle-shelf
wait_for 15 hidden || fail "the toggle-shelf shortcut did not hide the shelf"
echo "ok: the toggle-shelf shortcut shows and hides the shelf; hidden, the panel is $(panel_state)"

# A window of another program under the hidden shelf's band gets a click made there.
open_window_below
pointer move 1500 150
sleep 0.5
before=$(presses)
pointer click
clicked() { [ "$(presses)" -gt "$before" ]; }
wait_for 5 clicked || fail "a click in the hidden shelf's band did not reach the window below"
echo "ok: the hidden shelf lets a click through to the window below"

# Hover at the top edge is not checked here: the top edge of a Plasma desktop is plasmashell's (or a window
# decoration's) Wayland surface, and XWayland hears of no pointer motion over Wayland surfaces at all.

# Spectacle as the Print key starts it: into the inbox, one card.
inbox_url="file://$scratch/data/Vormelic/Screenshots/"
grep -qxF "defaultSaveLocation=$inbox_url" "$scratch/config/spectaclerc" ||
    fail "Spectacle was not pointed at the inbox: $(cat "$scratch/config/spectaclerc")"
in_session spectacle -b -n -f || fail "spectacle failed"
has_shot() { [ "$(cards Screenshot)" -ge 1 ]; }
wait_for 20 has_shot || fail "Spectacle's screenshot did not become a card: $(ls "$scratch/data/Vormelic/Screenshots")"
[ -z "$(ls -A "$scratch/home/Pictures")" ] || fail "Spectacle saved into the user's own folder"
echo "ok: Spectacle saved into the inbox and the screenshot became a card"

# A clicked card pastes into Dolphin on Wayland: Dolphin runs as a native Wayland program and holds the keyboard;
# Ctrl+V comes from KWin's fake keyboard. Dolphin pastes the card's file (not a picture made of its image data),
# with ordinary permissions, and the stored file stays.
if command -v dolphin >/dev/null && command -v import >/dev/null; then
    in_session mkdir -p "$scratch/home/Files"
    start dolphin env QT_QPA_PLATFORM=wayland dolphin --new-window "$scratch/home/Files"
    dolphin_pid=${pids[-1]}
    # KWin centres the new window: its empty file list turns the middle of the screen white.
    centre_white() {
        grab "$scratch/grabs/dolphin.png" || return 1
        [ "$(convert "$scratch/grabs/dolphin.png" -crop 1x1+960+540 -colorspace Gray -format '%[fx:int(255*p)]' info:)" -gt 240 ]
    }
    wait_for 60 centre_white || fail "Dolphin's window did not show"
    [ -z "$(in_session xdotool search --classname dolphin 2>/dev/null)" ] || fail "Dolphin runs on XWayland, not on Wayland"
    inbox=$scratch/data/Vormelic/Screenshots
    in_session convert -size 300x200 xc:magenta "png:$inbox/.a.png.part"
    in_session mv "$inbox/.a.png.part" "$inbox/a.png"
    # The new card's arrival shows the shelf (and, with these settings, leaves it shown).
    wait_for 20 shows_card || { invoke toggle-shelf && wait_for 20 shows_card; } ||
        fail "the new card did not show on the shelf"
    sleep 1 # the shelf has slid down
    read -r cx cy <<<"$(card_at)"
    in_session wl-copy "another program's text" # the clipboard holds something else before the click
    pointer move "$cx" "$cy"
    sleep 0.3
    pointer click
    offers_file() { in_session timeout 3 wl-paste --list-types 2>/dev/null | grep -qx 'text/uri-list'; }
    wait_for 15 offers_file || fail "the clicked card is not on the Wayland clipboard with its file: $(in_session timeout 3 wl-paste --list-types 2>&1)"
    in_session timeout 3 wl-paste --no-newline --type text/uri-list | grep -qF "file://$inbox/a.png" ||
        fail "the Wayland clipboard's file is not the card's: $(in_session timeout 3 wl-paste --type text/uri-list 2>&1)"
    # A click into Dolphin's file list gives it the keyboard; then Ctrl+V (29 left Ctrl, 47 V).
    pointer move 960 540
    sleep 0.3
    pointer click
    sleep 0.5
    pointer keydown 29
    pointer keydown 47
    pointer keyup 47
    pointer keyup 29
    wait_for 15 test -s "$scratch/home/Files/a.png" ||
        fail "Ctrl+V in Dolphin did not paste the card's file: $(ls -A "$scratch/home/Files")"
    cmp -s "$scratch/home/Files/a.png" "$inbox/a.png" || fail "the pasted file is not the card's"
    [ "$(ls -A "$scratch/home/Files")" = a.png ] || fail "Dolphin pasted more than the card's file: $(ls -A "$scratch/home/Files")"
    mode=$(stat -c %a "$scratch/home/Files/a.png")
    [ $((0$mode & 044)) = $((044)) ] || fail "the pasted file has mode $mode: others cannot read it"
    [ -s "$inbox/a.png" ] || fail "the stored file is gone after the paste"
    [ "$(clipboard_files)" = 0 ] || fail "the program's own copy became a card ($(clipboard_files) clipboard files)"
    echo "ok: a clicked card pastes into Dolphin on Wayland as the card's file (mode $mode); the stored file stays"

    # A card dragged into Dolphin's file list with the button held: KWin carries the X11 drag to Dolphin on
    # Wayland and reads the drag's files from the program for it. Dolphin asks with a menu; Copy Here is chosen
    # with the keyboard (C, its item's key); the card's file arrives with ordinary permissions and the stored
    # file stays.
    in_session convert -size 300x200 xc:lime "png:$inbox/.b.png.part"
    in_session mv "$inbox/.b.png.part" "$inbox/b.png"
    wait_for 20 shows_card lime || { invoke toggle-shelf && wait_for 20 shows_card lime; } ||
        fail "the second card did not show on the shelf"
    sleep 1 # the shelf has slid down
    read -r cx cy <<<"$(card_at lime)"
    # A hand's pointer crosses Dolphin between the paste and the drag; without that motion Dolphin's toolkit
    # would still take Ctrl for held (the modifiers of Ctrl's own release), and a drop with Ctrl held is
    # carried out at once, without the menu.
    pointer move 1000 600
    sleep 0.3
    pointer move 1020 620
    sleep 0.3
    tx=1100 ty=700 # the file list's empty space, away from the pasted file
    grab "$scratch/grabs/before-drag.png" || fail "no screen grab before the drag"
    # Dolphin's menu covers the drop point: a good part of the screen around it changed since before the drag.
    menu_at_drop() {
        grab "$scratch/grabs/drop-menu.png" || return 1
        [ "$(convert "$scratch/grabs/before-drag.png" "$scratch/grabs/drop-menu.png" -compose difference -composite \
            -crop 400x240+$((tx - 200))+$((ty - 120)) -colorspace Gray -threshold 2% -format '%[fx:int(100*mean)]' info:)" -ge 15 ]
    }
    pointer move "$cx" "$cy"
    sleep 0.3
    pointer press
    sleep 0.2
    for step in $(seq 1 30); do
        pointer move $((cx + (tx - cx) * step / 30)) $((cy + (ty - cy) * step / 30))
        sleep 0.03
    done
    sleep 0.5
    pointer move $((tx + 2)) "$ty"
    sleep 0.5
    pointer move "$tx" "$ty"
    sleep 0.5
    pointer release
    wait_for 15 menu_at_drop || fail "Dolphin showed no menu at the drop: $(ls -A "$scratch/home/Files"); KWin: $(grep -c 'conversion failed' "$scratch/kwin.log" || true) failed conversions"
    [ -e "$scratch/home/Files/b.png" ] && fail "Dolphin took the dragged file before the menu's choice"
    pointer keydown 46
    pointer keyup 46
    wait_for 15 test -s "$scratch/home/Files/b.png" ||
        fail "the card dragged into Dolphin was not copied there: $(ls -A "$scratch/home/Files"); KWin: $(grep -c 'conversion failed' "$scratch/kwin.log" || true) failed conversions"
    sleep 1 # a move would take the stored file away now
    [ -s "$inbox/b.png" ] || fail "the stored file is gone after the drag"
    cmp -s "$scratch/home/Files/b.png" "$inbox/b.png" || fail "the dropped file is not the card's"
    mode=$(stat -c %a "$scratch/home/Files/b.png")
    [ $((0$mode & 044)) = $((044)) ] || fail "the dropped file has mode $mode: others cannot read it"
    echo "ok: a card dragged into Dolphin on Wayland is copied through its menu (mode $mode); the stored file stays" \
        "($(grep -c "Gave text/uri-list of the drag's files" "$scratch/app.log" || true) reads answered by the program," \
        "$(grep -c 'conversion failed' "$scratch/kwin.log" || true) failed in KWin)"
    kill "$dolphin_pid" 2>/dev/null || true
    # The shortcut on a shelf shown without it first hands the shelf the keyboard, then hides it.
    invoke toggle-shelf
    wait_for 5 hidden || { invoke toggle-shelf && wait_for 15 hidden; } ||
        fail "the toggle-shelf shortcut did not hide the shelf after the paste"
else
    echo "not run: Dolphin or ImageMagick's import is not installed"
fi

# The copy-latest shortcut puts the newest card on the clipboard for X11 and Wayland programs alike (KWin passes
# an X11 copy on only while an X11 window has the focus), and the program does not take its own copy for a new
# image.
invoke copy-latest
is_a_card() { # is_a_card FILE
    local file
    for file in "$scratch"/data/Vormelic/Screenshots/*; do cmp -s "$file" "$1" && return 0; done
    return 1
}
on_x11() {
    in_session timeout 3 xclip -selection clipboard -t image/png -o >"$scratch/pasted-x11.png" 2>/dev/null &&
        is_a_card "$scratch/pasted-x11.png"
}
on_wayland() {
    in_session timeout 3 wl-paste --no-newline --type image/png >"$scratch/pasted.png" 2>/dev/null &&
        is_a_card "$scratch/pasted.png"
}
wait_for 10 on_wayland || fail "a Wayland program pastes no card after copy-latest"
wait_for 10 on_x11 || fail "an X11 program pastes no card after copy-latest"
sleep 2
[ "$(clipboard_files)" = 0 ] || fail "the program's own copy became a card ($(clipboard_files) clipboard files)"
echo "ok: the copy-latest shortcut copies the newest card, for X11 and Wayland programs alike"

# An image copied by a native Wayland program, with no X window focused: one card.
in_session wl-copy --type image/png <"$scratch/copied.png"
one_clip() { [ "$(clipboard_files)" = 1 ] && [ "$(cards Clipboard-)" = 1 ]; }
wait_for 20 one_clip || fail "the copied image made $(clipboard_files) files, $(cards Clipboard-) cards"
sleep 2
one_clip || fail "the copied image made $(clipboard_files) files, $(cards Clipboard-) cards"
echo "ok: an image copied with wl-copy became one card"

quit_program
names=$(shortcut_names || true) # an error once the component is gone
echo "$names" | grep -q 'toggle-shelf\|copy-latest' && fail "the shortcuts stayed after quitting: $names"
holder "$ctrl_alt_t" | grep -q vormelic && fail "Ctrl+Alt+T is still held: $(holder "$ctrl_alt_t")"
cmp -s "$scratch/spectaclerc.user" "$scratch/config/spectaclerc" ||
    fail "spectaclerc is not as the user left it: $(cat "$scratch/config/spectaclerc")"
[ -z "$(watchers)" ] || fail "a clipboard watcher is left running after quitting: $(watchers)"
echo "ok: quitting removed the shortcuts, restored spectaclerc to the byte and left no watcher"

# The copied image is still on the clipboard after a restart: no second card.
start_program vormelic
wait_for 15 grep -q 'Wayland clipboard read' "$scratch/app.log" || fail "the restarted program did not read the clipboard"
sleep 2
[ "$(clipboard_files)" = 1 ] || fail "after a restart the clipboard image made $(clipboard_files) files"
echo "ok: after a restart the image on the clipboard made no second card"
quit_program
