#!/usr/bin/env bash
# The program in GNOME Shell on Wayland, as Debian ships it by default: gnome-shell headless with a virtual
# monitor, gsd-media-keys (which runs custom keybindings), the program on XWayland. Keys are pressed through
# mutter's remote desktop API; outcomes are read from the X server, GSettings and the disk.
# Checks: the hidden shelf lets a click of the seat's pointer reach the X11 window below; the shortcut the
# program registers with GNOME shows the shelf; Shift+Print becomes one card; a clicked card pastes into Nautilus
# with Ctrl+V; a card dragged into Nautilus (through mutter's XWayland drag bridge) is copied there with ordinary
# permissions and its stored file stays; quitting removes the keybinding and leaves the user's keybinding list
# as it was.
# Usage: gnome-wayland.sh PROGRAM
set -euo pipefail
program=$1
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"
require_tools gnome-shell /usr/libexec/gsd-media-keys gsettings /usr/bin/python3 xwininfo xdotool dbus-daemon
/usr/bin/python3 -c "import gi" 2>/dev/null || { echo "SKIP: python3-gi is not installed"; exit 77; }

make_scratch
fail_logs=(shell app media-keys)
# GNOME Shell refuses to run as root: the session runs as an unprivileged user of its own.
as_desktop_user

mkdir -p "$scratch"/{home,data,run,bin}
chmod 700 "$scratch/run"
# System screenshots handled: on GNOME Shell that means its own screenshot folder is read.
write_settings
cp "$program" "$scratch/bin/vormelic"
hand_over_scratch

# XWayland's clients need mutter's authority file besides the display.
cat >"$scratch/env" <<VARS
export HOME=$scratch/home XDG_CONFIG_HOME=$scratch/config XDG_DATA_HOME=$scratch/data XDG_RUNTIME_DIR=$scratch/run
export DBUS_SESSION_BUS_ADDRESS=unix:path=$scratch/run/bus DBUS_SYSTEM_BUS_ADDRESS=unix:path=$scratch/run/system
export XDG_SESSION_TYPE=wayland XDG_CURRENT_DESKTOP=GNOME WAYLAND_DISPLAY=vormelic-wl PATH=$scratch/bin:\$PATH
export LANG=C.UTF-8 LANGUAGE=en GSETTINGS_BACKEND=dconf QT_LOGGING_RULES='app.vormelic.local.*.debug=true'
[ -z "\${DISPLAY:-}" ] || export XAUTHORITY=\$(ls "$scratch"/run/.mutter-Xwaylandauth.* 2>/dev/null | head -n1)
VARS

start_buses

# The user's own keybinding list, which must come back exactly.
user_binding=/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/custom0/
in_session gsettings set org.gnome.settings-daemon.plugins.media-keys custom-keybindings "['$user_binding']"
in_session gsettings set "org.gnome.settings-daemon.plugins.media-keys.custom-keybinding:$user_binding" name 'Terminal'
in_session gsettings set "org.gnome.settings-daemon.plugins.media-keys.custom-keybinding:$user_binding" command 'true'
in_session gsettings set "org.gnome.settings-daemon.plugins.media-keys.custom-keybinding:$user_binding" binding '<Super>Return'
before=$(in_session gsettings get org.gnome.settings-daemon.plugins.media-keys custom-keybindings)

start shell gnome-shell --headless --wayland --wayland-display vormelic-wl --virtual-monitor 1920x1080 --unsafe-mode
wait_for 60 grep -q 'Using public X11 display' "$scratch/shell.log" || fail "gnome-shell did not start"
display=$(sed -n 's/.*Using public X11 display \(:[0-9]*\).*/\1/p' "$scratch/shell.log" | head -n1)
wait_for 30 in_session gdbus introspect --session --dest org.gnome.Mutter.RemoteDesktop --object-path /org/gnome/Mutter/RemoteDesktop >/dev/null ||
    fail "mutter's remote desktop API is not there"
start media-keys /usr/libexec/gsd-media-keys

start_program vormelic

# The show-or-hide shortcut is registered with GNOME, and it runs the program's command line.
registered() { in_session gsettings get org.gnome.settings-daemon.plugins.media-keys custom-keybindings | grep -q vormelic; }
wait_for 15 registered ||
    fail "no GNOME keybinding was registered: $(in_session gsettings get org.gnome.settings-daemon.plugins.media-keys custom-keybindings)"
sleep 1 # gsd-media-keys takes up the new binding

panel_shown && fail "the shelf shows before the shortcut"

# A window of another program under the hidden shelf's band gets the clicks made there, by the seat's pointer.
if command -v xev >/dev/null; then
    # GNOME starts in the overview, which covers every window: leave it as a user would.
    overview_closed() {
        in_session gdbus call --session --dest org.gnome.Shell --object-path /org/gnome/Shell \
            --method org.gnome.Shell.Eval 'Main.overview.hide(); Main.overview.visible' 2>/dev/null | grep -q "'false'"
    }
    wait_for 15 overview_closed || fail "the overview did not close"
    open_window_below
    presses_before=$(presses)
    in_session /usr/bin/python3 "$here/gnome-keys.py" at:1500,300 wait:1.5 at:1500,150 wait:0.5 click wait:0.5
    clicked() { [ "$(presses)" -gt "$presses_before" ]; }
    wait_for 10 clicked || fail "a click in the hidden shelf's band did not reach the window below"
    panel_shown && fail "the click in the band showed the shelf"
    echo "ok: the hidden shelf lets a click through to the window below"
    kill "${pids[-1]}" 2>/dev/null || true
else
    echo "not run: xev is not installed"
fi
in_session /usr/bin/python3 "$here/gnome-keys.py" Control_L+Alt_L+t
wait_for 15 panel_shown || fail "Ctrl+Alt+T did not show the shelf"
echo "ok: the shortcut registered with GNOME shows the shelf"

# GNOME Shell's own screenshot (Shift+Print) becomes one card.
in_session /usr/bin/python3 "$here/gnome-keys.py" Shift_L+Print
# The cards on the shelf whose file is one of GNOME Shell's screenshots.
has_card() { [ "$(cards Screenshot)" -ge 1 ]; }
wait_for 20 has_card || fail "the screenshot did not become a card: $(ls "$scratch/home"/*)"
sleep 2
shots=$(cards Screenshot)
[ "$shots" = 1 ] || fail "one screenshot became $shots cards"
echo "ok: Shift+Print became one card"

# A clicked card pastes into Nautilus, a native Wayland window holding the keyboard, with Ctrl+V.
if command -v nautilus >/dev/null && command -v xclip >/dev/null && command -v convert >/dev/null; then
    in_session mkdir -p "$scratch/home/Files"
    # Through GIO's local file access: gvfs's daemons wait for system services the private session does not run.
    start nautilus env GIO_USE_VFS=local nautilus --new-window "$scratch/home/Files"
    focused_class() {
        in_session gdbus call --session --dest org.gnome.Shell --object-path /org/gnome/Shell \
            --method org.gnome.Shell.Eval \
            'global.display.focus_window ? global.display.focus_window.get_wm_class() : ""' 2>/dev/null
    }
    nautilus_focused() { focused_class | grep -q "org.gnome.Nautilus"; }
    wait_for 30 nautilus_focused || fail "Nautilus did not show with the keyboard: $(focused_class)"
    inbox=$scratch/data/Vormelic/Screenshots
    in_session convert -size 300x200 xc:magenta "png:$inbox/.a.png.part"
    in_session mv "$inbox/.a.png.part" "$inbox/a.png"
    wait_for 20 shows_card || fail "the new screenshot's card did not show"
    read -r cx cy <<<"$(card_at)"
    in_session /usr/bin/python3 "$here/gnome-keys.py" "at:$cx,$cy" wait:1 click wait:0.5
    offers_file() { in_session xclip -selection clipboard -t TARGETS -o 2>/dev/null | grep -q '^text/uri-list$'; }
    wait_for 15 offers_file || fail "the clicked card is not on the clipboard with its file"
    nautilus_focused || fail "the click on the card took the keyboard from Nautilus: $(focused_class)"
    in_session /usr/bin/python3 "$here/gnome-keys.py" Control_L+v
    wait_for 15 test -s "$scratch/home/Files/a.png" || fail "Ctrl+V in Nautilus did not paste the card's file"
    cmp -s "$scratch/home/Files/a.png" "$inbox/a.png" || fail "the pasted file is not the card's"
    echo "ok: a clicked card pastes into Nautilus on Wayland, which keeps the keyboard; the stored file stays"

    # A card dragged into Nautilus's file list, by the seat's pointer holding its button, is copied there.
    in_session convert -size 300x200 xc:lime "png:$inbox/.b.png.part"
    in_session mv "$inbox/.b.png.part" "$inbox/b.png"
    wait_for 20 shows_card lime || fail "the second screenshot's card did not show"
    read -r cx cy <<<"$(card_at lime)"
    frame=$(in_session gdbus call --session --dest org.gnome.Shell --object-path /org/gnome/Shell \
        --method org.gnome.Shell.Eval \
        'let r = global.display.focus_window.get_frame_rect(); [r.x, r.y, r.width, r.height].join(" ")' |
        sed -n 's/.*"\([0-9-]* [0-9-]* [0-9]* [0-9]*\)".*/\1/p')
    read -r fx fy fw fh <<<"$frame"
    [ -n "${fh:-}" ] || fail "Nautilus's window has no frame: $frame"
    tx=$((fx + fw * 2 / 3)) ty=$((fy + fh * 3 / 4))
    steps=()
    for step in $(seq 1 30); do
        steps+=("by:$(((tx - cx) * step / 30 - (tx - cx) * (step - 1) / 30)),$(((ty - cy) * step / 30 - (ty - cy) * (step - 1) / 30))")
    done
    in_session /usr/bin/python3 "$here/gnome-keys.py" "at:$cx,$cy" wait:1 press wait:0.2 "${steps[@]}" \
        wait:0.5 by:2,0 wait:0.5 by:-2,0 wait:0.5 release wait:0.5
    wait_for 15 test -s "$scratch/home/Files/b.png" || fail "the card dragged into Nautilus was not dropped there"
    sleep 1 # a move would take the stored file away now
    cmp -s "$scratch/home/Files/b.png" "$inbox/b.png" || fail "the dropped file is not the card's, or the card's left the store"
    [ "$(($(stat -c '%#a' "$scratch/home/Files/b.png") & 044))" = 36 ] ||
        fail "the dropped copy kept the store's private permissions"
    echo "ok: a card dragged into Nautilus on Wayland is copied with ordinary permissions; the stored file stays"
    kill "${pids[-1]}" 2>/dev/null || true
else
    echo "not run: Nautilus, xclip or ImageMagick is not installed"
fi

# Quitting removes the keybinding and leaves the user's list as it was.
quit_program
after=$(in_session gsettings get org.gnome.settings-daemon.plugins.media-keys custom-keybindings)
[ "$after" = "$before" ] || fail "the keybinding list is $after, not $before"
echo "ok: quitting restored the keybinding list"
