#!/usr/bin/python3
# Presses keys and moves and clicks the pointer in a headless GNOME Shell through mutter's remote desktop D-Bus
# API, as a keyboard and a mouse would: the compositor sees them as the seat's own input.
# Usage: gnome-keys.py STEP...
#   a chord: X keysym names joined by "+", e.g. Control_L+Alt_L+t, Shift_L+Print
#   at:X,Y      the pointer to X,Y on the 1920x1080 monitor (pushed into a corner, then moved from there:
#               relative motion needs no screen-cast stream)
#   by:DX,DY    the pointer moved by DX,DY
#   press, release, click   the left button
#   wait:SECONDS
# The session's pointer exists only while this runs: programs hear of it a moment after it appears, so a step
# that needs the pointer is best preceded by a wait.
import sys, time
from gi.repository import Gio, GLib
bus = Gio.bus_get_sync(Gio.BusType.SESSION)
def call(path, iface, method, args, reply=None):
    return bus.call_sync('org.gnome.Mutter.RemoteDesktop', path, iface, method, args, reply and GLib.VariantType(reply), 0, 10000, None)
session = call('/org/gnome/Mutter/RemoteDesktop', 'org.gnome.Mutter.RemoteDesktop', 'CreateSession', None, '(o)').unpack()[0]
iface = 'org.gnome.Mutter.RemoteDesktop.Session'
call(session, iface, 'Start', None)
keysyms = {'Control_L': 0xffe3, 'Alt_L': 0xffe9, 'Shift_L': 0xffe1, 'Print': 0xff61, 'Escape': 0xff1b}
BTN_LEFT = 0x110
SCREEN = (1920, 1080)  # the session's virtual monitor
def motion(dx, dy):
    call(session, iface, 'NotifyPointerMotionRelative', GLib.Variant('(dd)', (float(dx), float(dy))))
def button(pressed):
    call(session, iface, 'NotifyPointerButton', GLib.Variant('(ib)', (BTN_LEFT, pressed)))
for chord in sys.argv[1:]:
    if chord.startswith('at:') or chord.startswith('by:'):
        x, y = (int(v) for v in chord[3:].split(','))
        if chord.startswith('at:'):
            # From the bottom right corner: the top left one has the hot corner's barriers, which hold the
            # pointer on its way out.
            motion(100000, 100000)
            x, y = x - (SCREEN[0] - 1), y - (SCREEN[1] - 1)
        motion(x, y); time.sleep(0.03)
        continue
    if chord.startswith('wait:'):
        time.sleep(float(chord[5:]))
        continue
    if chord in ('press', 'release', 'click'):
        if chord != 'release':
            button(True); time.sleep(0.05)
        if chord != 'press':
            button(False)
        time.sleep(0.1)
        continue
    codes = [keysyms.get(k, ord(k) if len(k) == 1 else None) for k in chord.split('+')]
    for c in codes:
        call(session, iface, 'NotifyKeyboardKeysym', GLib.Variant('(ub)', (c, True))); time.sleep(0.05)
    for c in reversed(codes):
        call(session, iface, 'NotifyKeyboardKeysym', GLib.Variant('(ub)', (c, False))); time.sleep(0.05)
    time.sleep(0.3)
call(session, iface, 'Stop', None)
