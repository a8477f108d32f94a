#!/usr/bin/python3
# Presses keys in a headless GNOME Shell through mutter's remote desktop D-Bus API, as a keyboard would: the
# compositor sees them as the seat's own key presses.
# Usage: gnome-keys.py CHORD...   a chord is X keysym names joined by "+", e.g. Control_L+Alt_L+t, Shift_L+Print
import sys, time
from gi.repository import Gio, GLib
bus = Gio.bus_get_sync(Gio.BusType.SESSION)
def call(path, iface, method, args, reply=None):
    return bus.call_sync('org.gnome.Mutter.RemoteDesktop', path, iface, method, args, reply and GLib.VariantType(reply), 0, 10000, None)
session = call('/org/gnome/Mutter/RemoteDesktop', 'org.gnome.Mutter.RemoteDesktop', 'CreateSession', None, '(o)').unpack()[0]
iface = 'org.gnome.Mutter.RemoteDesktop.Session'
call(session, iface, 'Start', None)
keysyms = {'Control_L': 0xffe3, 'Alt_L': 0xffe9, 'Shift_L': 0xffe1, 'Print': 0xff61, 'Escape': 0xff1b}
for chord in sys.argv[1:]:
    codes = [keysyms.get(k, ord(k) if len(k) == 1 else None) for k in chord.split('+')]
    for c in codes:
        call(session, iface, 'NotifyKeyboardKeysym', GLib.Variant('(ub)', (c, True))); time.sleep(0.05)
    for c in reversed(codes):
        call(session, iface, 'NotifyKeyboardKeysym', GLib.Variant('(ub)', (c, False))); time.sleep(0.05)
    time.sleep(0.3)
call(session, iface, 'Stop', None)
