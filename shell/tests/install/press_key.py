#!/usr/bin/python3
"""Presses a key in a top-level X11 window as a person at the keyboard would (XTEST).

  press_key.py TITLE KEYSYM   focuses the mapped window with that title and presses the key
                              (e.g. Return); exits non-zero when no such window is mapped
"""
import ctypes
import ctypes.util
import os
import sys
import time

sys.dont_write_bytecode = True  # keep the source tree clean
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from x11windows import Window, open_display, windows, x11  # noqa: E402

xtst = ctypes.CDLL(ctypes.util.find_library("Xtst"))
x11.XRaiseWindow.argtypes = [ctypes.c_void_p, Window]
x11.XSetInputFocus.argtypes = [ctypes.c_void_p, Window, ctypes.c_int, ctypes.c_ulong]
x11.XStringToKeysym.restype = ctypes.c_ulong
x11.XStringToKeysym.argtypes = [ctypes.c_char_p]
x11.XKeysymToKeycode.restype = ctypes.c_ubyte
x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
REVERT_TO_PARENT = 2


def main():
    title, key = sys.argv[1], sys.argv[2]
    display = open_display()
    shown = [window for window, state in windows(display, title) if state == "viewable"]
    if not shown:
        sys.exit("no mapped window titled " + title)
    window = shown[-1]
    x11.XRaiseWindow(display, window)
    x11.XSetInputFocus(display, window, REVERT_TO_PARENT, 0)
    x11.XSync(display, 0)
    time.sleep(0.3)  # the toolkit sees the focus before the key
    code = x11.XKeysymToKeycode(display, x11.XStringToKeysym(key.encode()))
    xtst.XTestFakeKeyEvent(display, code, 1, 0)
    xtst.XTestFakeKeyEvent(display, code, 0, 0)
    x11.XSync(display, 0)
    print("pressed")


main()
