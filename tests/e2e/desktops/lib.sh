# shellcheck shell=bash
# Shared steps of the desktop session scripts; sourced, after `set -euo pipefail`, by each of them.
#
# A script sets `scratch` (make_scratch), optionally runs its session as an unprivileged user (as_desktop_user)
# and writes an environment file "$scratch/env" that in_session and start source; without that file they run
# commands in the script's own environment. Every process start() starts is ended on exit (session_processes
# may be redefined to name more), and fail names the logs in `fail_logs`.

# Skips the test (exit 77) when one of the tools is missing.
require_tools() {
    local tool
    for tool in "$@"; do
        if ! command -v "$tool" >/dev/null; then echo "SKIP: $tool is not installed"; exit 77; fi
    done
}

pids=()
fail_logs=(app)

make_scratch() {
    scratch=$(mktemp -d)
    trap cleanup EXIT
}

# Desktops that refuse to run as root run as an unprivileged user of their own; `as_user` runs a command as
# that user (empty when the script does not run as root).
as_user=()
as_desktop_user() {
    [ "$(id -u)" = 0 ] || return 0
    user=${VORMELIC_DESKTOP_USER:-vormelic-desktop}
    id -u "$user" >/dev/null 2>&1 ||
        useradd --system --user-group --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin "$user"
    chmod 755 "$scratch"
    as_user=(setpriv --reuid="$user" --regid="$user" --init-groups)
}
# The scratch folder belongs to the session's user.
hand_over_scratch() {
    [ ${#as_user[@]} -eq 0 ] || chown -R "$user:" "$scratch"
}

# The processes to end when the script ends.
session_processes() {
    echo "${pids[@]}"
}
cleanup() {
    local list
    list=$(session_processes)
    [ -z "$list" ] || kill $list 2>/dev/null || true
    sleep 0.5
    list=$(session_processes)
    [ -z "$list" ] || kill -9 $list 2>/dev/null || true
    [ -n "${VORMELIC_KEEP_SCRATCH:-}" ] && echo "scratch kept: $scratch" || rm -rf "$scratch"
}
fail() {
    local log
    echo "FAIL: $*" >&2
    for log in "${fail_logs[@]}"; do
        [ -f "$scratch/$log.log" ] && { echo "--- $log.log"; grep -v '^$' "$scratch/$log.log" | tail -n 30; }
    done
    exit 1
}
wait_for() { # wait_for SECONDS COMMAND...
    local end=$(($(date +%s) + $1))
    shift
    until "$@"; do [ "$(date +%s)" -ge "$end" ] && return 1; sleep 0.2; done
}

# The program's settings: first-run windows done, system screenshots handled, the shelf kept out once shown;
# more "key": value pairs in the arguments.
write_settings() {
    local extra=""
    [ $# -eq 0 ] || extra=$(printf ' %s,' "$@")
    mkdir -p "$scratch/config/vormelic"
    echo "{\"onboardingCompletedV1\": true, \"welcomed\": true, \"keyboardHintSeenV2\": true, \"inboxEnabled\": true,
 $extra \"retractOnPointerExit\": false, \"retractWhenIdle\": false}" >"$scratch/config/vormelic/standard.json"
}

# Runs a command in the session, as its user, with the display in `display` once there is one (DISPLAY is
# set before the environment file is read, which may derive more from it).
session_script='[ -n "${2:-}" ] && export DISPLAY=$2
source "$1/env"
shift 2
exec "$@"'
in_session() {
    if [ -f "$scratch/env" ]; then
        "${as_user[@]}" env -i bash -c "$session_script" bash "$scratch" "${display:-}" "$@"
    else
        "$@"
    fi
}
# Starts a long-running command in the session; its output goes to LOG.log.
start() {
    local log=$1
    shift
    # A simple command, so that its process id is the program's own once every step has exec'd.
    if [ -f "$scratch/env" ]; then
        "${as_user[@]}" env -i bash -c "$session_script" bash "$scratch" "${display:-}" "$@" >"$scratch/$log.log" 2>&1 &
    else
        "$@" >"$scratch/$log.log" 2>&1 &
    fi
    pids+=("$!")
}

# A private session bus and a private system bus (a second daemon of the session kind), at run/bus and
# run/system in the scratch folder.
start_buses() {
    start session-bus dbus-daemon --session --nofork --address="unix:path=$scratch/run/bus"
    start system-bus dbus-daemon --session --nofork --address="unix:path=$scratch/run/system"
    wait_for 10 test -S "$scratch/run/bus" -a -S "$scratch/run/system" || fail "the buses did not start"
}

# The program, started with `start_program COMMAND...` (its log app.log), until it logs its last start step.
app_pid=
start_program() {
    start app "$@"
    app_pid=${pids[-1]}
    wait_for 30 grep -q 'start: menuTracking' "$scratch/app.log" || fail "the program did not start"
}
quit_program() {
    kill -TERM "$app_pid"
    ended() { ! kill -0 "$app_pid" 2>/dev/null; }
    wait_for 10 ended || fail "the program did not quit"
}

# The program's shelf panel on the X server: its window 210 pixels high (`program_class` names the program's
# windows), printed once it is mapped.
program_class=vormelic
shown_panel() {
    local id
    for id in $(in_session xdotool search --classname "$program_class" 2>/dev/null); do
        if in_session xwininfo -id "$id" 2>/dev/null | grep -q 'Height: 210' &&
            in_session xwininfo -id "$id" | grep -q 'IsViewable'; then
            echo "$id"
            return 0
        fi
    done
    return 1
}
panel_shown() { shown_panel >/dev/null; }

# card_at [COLOUR]: "X Y" on the screen, the centre of the card of that colour (magenta) in the shown panel,
# once it shows there.
card_at() {
    local id box w h x y left top
    id=$(shown_panel) || return 1
    in_session import -silent -window "$id" "$scratch/shelf.png" 2>/dev/null || return 1
    box=$(convert "$scratch/shelf.png" -fill black +opaque "${1:-magenta}" -format '%@' info: 2>/dev/null)
    IFS='x+' read -r w h x y <<<"$box"
    [ "${w:-0}" -ge 40 ] && [ "${h:-0}" -ge 20 ] || return 1
    left=$(in_session xwininfo -id "$id" | awk '/Absolute upper-left X/ {print $4}')
    top=$(in_session xwininfo -id "$id" | awk '/Absolute upper-left Y/ {print $4}')
    echo "$((left + x + w / 2)) $((top + y + h / 2))"
}
shows_card() { card_at "$@" >/dev/null; }

# The stored cards whose file name starts with PREFIX: `cards PREFIX` prints how many.
cards() {
    /usr/bin/python3 - "$scratch/config/vormelic/standard.json" "$1" <<'PY'
import base64, json, sys
store = json.load(open(sys.argv[1]))
library = json.loads(base64.b64decode(store.get("libraryV2", {}).get("$data", "e30=")) or b"{}")
print(sum(1 for card in library.get("hanging", []) if card.get("url", "").rsplit("/", 1)[-1].startswith(sys.argv[2])))
PY
}
clipboard_files() { find "$scratch/data/Vormelic/Screenshots" -name 'Clipboard-*.png' 2>/dev/null | wc -l; }

# A window of another program under the shelf's band, which logs every event it gets (xev.log).
open_window_below() {
    start xev xev -geometry 1900x600+10+40
    wait_for 20 window_below >/dev/null || fail "xev's window did not show"
}
window_below() { in_session xdotool search --onlyvisible --name '^Event Tester$' 2>/dev/null | head -n1 | grep .; }
presses() { grep -c ButtonPress "$scratch/xev.log" || true; }
