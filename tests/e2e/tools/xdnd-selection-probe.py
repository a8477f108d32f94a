#!/usr/bin/python3
"""Asks the owner of XdndSelection for its data the way a GTK 4 drop target does, and prints what comes back.

Run it on the session's display while a drag is under way (or just after its drop):
    xdnd-selection-probe.py [--requestor WINDOW] TARGET...
It prints the owner's XdndTypeList and XdndActionList, then, for each TARGET, the reply to an XConvertSelection
with CurrentTime on a window of its own (what GTK 4 sends, from its hidden leader window). With --requestor the
request names WINDOW instead (the window an XdndDrop went to, for example) and the reply is read back from that
window's property. "(None, None)" means the owner refused the request.
Only libX11 is needed (through ctypes).
"""
import ctypes
import sys
import time

X = ctypes.CDLL("libX11.so.6")
X.XOpenDisplay.restype = ctypes.c_void_p
X.XOpenDisplay.argtypes = [ctypes.c_char_p]
X.XInternAtom.restype = ctypes.c_ulong
X.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
X.XGetAtomName.restype = ctypes.c_char_p
X.XGetAtomName.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
X.XGetSelectionOwner.restype = ctypes.c_ulong
X.XGetSelectionOwner.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
X.XDefaultRootWindow.restype = ctypes.c_ulong
X.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
X.XCreateSimpleWindow.restype = ctypes.c_ulong
X.XCreateSimpleWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong] + [ctypes.c_int] * 2 + [ctypes.c_uint] * 3 + [
    ctypes.c_ulong] * 2
X.XConvertSelection.argtypes = [ctypes.c_void_p] + [ctypes.c_ulong] * 5
X.XPending.argtypes = [ctypes.c_void_p]
X.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
X.XFlush.argtypes = [ctypes.c_void_p]
X.XGetWindowProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_long, ctypes.c_long,
                                 ctypes.c_int, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                                 ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_ulong),
                                 ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_void_p)]

CURRENT_TIME = 0
SELECTION_NOTIFY = 31
REPLY_WAIT_SECONDS = 3
PROPERTY_WAIT_SECONDS = 1


def main(argv):
    requestor = None
    if len(argv) >= 2 and argv[0] == "--requestor":
        requestor = int(argv[1], 0)
        argv = argv[2:]
    display = X.XOpenDisplay(None)
    if not display:
        print("cannot open the display", file=sys.stderr)
        return 1

    def atom(name):
        return X.XInternAtom(display, name.encode(), 0)

    def read_property(window, name):
        kind, size, count, after, data = (ctypes.c_ulong(), ctypes.c_int(), ctypes.c_ulong(), ctypes.c_ulong(),
                                          ctypes.c_void_p())
        X.XGetWindowProperty(display, window, atom(name), 0, 65536, 0, 0, ctypes.byref(kind), ctypes.byref(size),
                             ctypes.byref(count), ctypes.byref(after), ctypes.byref(data))
        if not data.value:
            return None, None
        kind_name = X.XGetAtomName(display, kind.value).decode() if kind.value else None
        if size.value == 32:
            values = ctypes.cast(data, ctypes.POINTER(ctypes.c_ulong))
            values = [values[i] for i in range(count.value)]
            if kind_name == "ATOM":
                return kind_name, [X.XGetAtomName(display, v).decode() for v in values]
            return kind_name, values
        return kind_name, ctypes.string_at(data, count.value * (size.value // 8))

    owner = X.XGetSelectionOwner(display, atom("XdndSelection"))
    print("XdndSelection owner", hex(owner))
    for name in ("XdndTypeList", "XdndActionList"):
        print(name, read_property(owner, name))

    if requestor is not None:
        for target in argv:
            X.XConvertSelection(display, atom("XdndSelection"), atom(target), atom("XDND_PROBE"), requestor,
                                CURRENT_TIME)
            X.XFlush(display)
            time.sleep(PROPERTY_WAIT_SECONDS)
            print(target, "asked on", hex(requestor), "->", read_property(requestor, "XDND_PROBE"))
        return 0

    own = X.XCreateSimpleWindow(display, X.XDefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0)
    event = ctypes.create_string_buffer(192)
    for target in argv:
        X.XConvertSelection(display, atom("XdndSelection"), atom(target), atom("XDND_PROBE"), own, CURRENT_TIME)
        X.XFlush(display)
        end = time.time() + REPLY_WAIT_SECONDS
        replied = False
        while not replied and time.time() < end:
            while X.XPending(display):
                X.XNextEvent(display, event)
                replied = replied or ctypes.cast(event, ctypes.POINTER(ctypes.c_int))[0] == SELECTION_NOTIFY
            time.sleep(0.02)
        print(target, "->", read_property(own, "XDND_PROBE") if replied else "no reply")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
