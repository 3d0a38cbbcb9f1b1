#!/usr/bin/python3
"""Acts on the application's top-level X11 windows the way a window manager would.

  setup_window.py close TITLE   asks every mapped window with that title to close
                                (WM_DELETE_WINDOW, as a title bar's close button does)
  setup_window.py state TITLE   prints how many windows with that title are mapped
"""
import ctypes
import os
import sys

sys.dont_write_bytecode = True  # keep the source tree clean
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from x11windows import Window, open_display, windows, x11  # noqa: E402

Atom = ctypes.c_ulong


class XClientMessageEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", Window), ("message_type", Atom),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]


class XEvent(ctypes.Union):
    _fields_ = [("xclient", XClientMessageEvent), ("pad", ctypes.c_long * 24)]


x11.XInternAtom.restype = Atom
x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
x11.XSendEvent.argtypes = [ctypes.c_void_p, Window, ctypes.c_int, ctypes.c_long, ctypes.POINTER(XEvent)]
CLIENT_MESSAGE = 33


def main():
    action, title = sys.argv[1], sys.argv[2]
    display = open_display()
    found = windows(display, title)
    if action == "state":
        print(sum(1 for _, state in found if state == "viewable"))
        return
    protocols = x11.XInternAtom(display, b"WM_PROTOCOLS", 0)
    delete = x11.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
    sent = 0
    for window, state in found:
        if state != "viewable":
            continue
        event = XEvent()
        event.xclient.type = CLIENT_MESSAGE
        event.xclient.window = window
        event.xclient.message_type = protocols
        event.xclient.format = 32
        event.xclient.data[0] = delete
        event.xclient.data[1] = 0  # CurrentTime
        x11.XSendEvent(display, window, 0, 0, ctypes.byref(event))
        sent += 1
    x11.XFlush(display)
    if sent == 0:
        sys.exit("no mapped window titled " + title)
    print(sent)


main()
