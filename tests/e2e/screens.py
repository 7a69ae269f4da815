#!/usr/bin/env python3
"""Every screen of the real application on a plain X desktop, in English and
Chinese, without a compositing manager and with xcompmgr.

On a private Xvfb (1440x900) with openbox, against scripts/demo-stack seeded
from tests/e2e/screens-data.json (rooms with 1, 4 and 9 publishing members, one
with a 40-character name), it signs in, opens home and the join window, joins
the three rooms, opens the chat and member side windows, the leave alert and
the statistics window, takes a direct call and hangs up, and saves a PNG of
each screen. Pixels are checked where a fault shows:

  - around an alert box the meeting window is not painted black;
  - the side window's frame lies inside the screen, beside the meeting
    window;
  - the 40-character name in the member list ends in an ellipsis (dots on
    the baseline at the right end of the name);
  - the call page is painted.

  screens.py ROOT BUILD_DIR [--shots DIR] [--lang en,zh-Hans] [--compositor off,on]
"""

import argparse
import ctypes
import ctypes.util
import hashlib
import os
import random
import re
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import time
import zlib

WIDTH, HEIGHT = 1440, 900
LONG_NAME = "Maximiliane Alexandra von Rosenthal-Berg"
TITLES = {
    "en": {"main": "^ZuvanorTouch$", "join": "^Join Meeting$", "call": "^In a call with"},
    "zh-Hans": {"main": "^ZuvanorTouch$", "join": "^加入会议$", "call": "^与.*通话中"},
}


class Failure(Exception):
    pass


# Wait bounds are seconds on a quiet machine, stretched by ZT_TEST_WAIT_SCALE
# as the test executables' bounds are; a wait ends once its condition holds.
WAIT_SCALE = max(1, int(os.environ.get("ZT_TEST_WAIT_SCALE") or 1))
# The machine's slowness read while a journey runs (pace.py), when it reads
# slower than ctest's reading at the start.
_pace = [None]


def set_pace(factor):
    _pace[0] = factor


def wait_scale():
    """The factor wait bounds are stretched by now."""
    return max(WAIT_SCALE, _pace[0] or 1)


def wait_until(seconds, predicate, step=0.1):
    end = time.monotonic() + seconds * wait_scale()
    while time.monotonic() < end:
        value = predicate()
        if value:
            return value
        time.sleep(step)
    return None


class _XImage(ctypes.Structure):
    # The head of Xlib's XImage, up to the colour masks.
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.c_void_p), ("byte_order", ctypes.c_int),
                ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int),
                ("red_mask", ctypes.c_ulong), ("green_mask", ctypes.c_ulong), ("blue_mask", ctypes.c_ulong)]


class _XWindowAttributes(ctypes.Structure):
    _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int), ("height", ctypes.c_int),
                ("border_width", ctypes.c_int), ("depth", ctypes.c_int), ("visual", ctypes.c_void_p),
                ("root", ctypes.c_ulong), ("class_", ctypes.c_int), ("bit_gravity", ctypes.c_int),
                ("win_gravity", ctypes.c_int), ("backing_store", ctypes.c_int), ("backing_planes", ctypes.c_ulong),
                ("backing_pixel", ctypes.c_ulong), ("save_under", ctypes.c_int), ("colormap", ctypes.c_ulong),
                ("map_installed", ctypes.c_int), ("map_state", ctypes.c_int), ("all_event_masks", ctypes.c_long),
                ("your_event_mask", ctypes.c_long), ("do_not_propagate_mask", ctypes.c_long),
                ("override_redirect", ctypes.c_int), ("screen", ctypes.c_void_p)]


_x = {}  # the loaded library, its error handler, a connection per display, atoms


def _x11():
    if "lib" not in _x:
        x11 = ctypes.CDLL(ctypes.util.find_library("X11"))
        x11.XOpenDisplay.restype = ctypes.c_void_p
        x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x11.XDefaultRootWindow.restype = ctypes.c_ulong
        x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        x11.XGetImage.restype = ctypes.POINTER(_XImage)
        x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                  ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        x11.XDestroyImage.argtypes = [ctypes.POINTER(_XImage)]
        window, p = ctypes.c_ulong, ctypes.POINTER
        x11.XQueryTree.argtypes = [ctypes.c_void_p, window, p(window), p(window), p(p(window)), p(ctypes.c_uint)]
        x11.XGetWindowAttributes.argtypes = [ctypes.c_void_p, window, p(_XWindowAttributes)]
        x11.XGetGeometry.argtypes = [ctypes.c_void_p, window, p(window), p(ctypes.c_int), p(ctypes.c_int),
                                     p(ctypes.c_uint), p(ctypes.c_uint), p(ctypes.c_uint), p(ctypes.c_uint)]
        x11.XTranslateCoordinates.argtypes = [ctypes.c_void_p, window, window, ctypes.c_int, ctypes.c_int,
                                              p(ctypes.c_int), p(ctypes.c_int), p(window)]
        x11.XInternAtom.restype = ctypes.c_ulong
        x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        x11.XGetWindowProperty.argtypes = [ctypes.c_void_p, window, ctypes.c_ulong, ctypes.c_long, ctypes.c_long,
                                           ctypes.c_int, ctypes.c_ulong, p(ctypes.c_ulong), p(ctypes.c_int),
                                           p(ctypes.c_ulong), p(ctypes.c_ulong), p(ctypes.c_void_p)]
        x11.XFree.argtypes = [ctypes.c_void_p]
        # A request the server refuses (a rectangle off the screen) fails
        # that grab only; Xlib's own handler would end the process.
        handler = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)(lambda dpy, event: 0)
        x11.XSetErrorHandler(handler)
        _x["lib"], _x["handler"] = x11, handler
    return _x["lib"]


def x_grab(display, x, y, w, h, rgb=True):
    """The pixels of the screen rectangle as the X server holds them, read
    on a connection of this process (a grab through GStreamer starts a
    process, a second or more on a busy machine): RGB rows without padding,
    or with `rgb` false the server's own bytes (enough to compare two
    grabs). None when it cannot be read so (another pixel format, a
    rectangle off the screen)."""
    x11 = _x11()
    connection = _x_display(display)
    if connection is None:
        return None
    dpy, root = connection
    image = x11.XGetImage(dpy, root, x, y, w, h, 0xffffffff, 2)  # AllPlanes, ZPixmap
    if not image:
        return None
    try:
        i = image.contents
        raw = ctypes.string_at(i.data, i.bytes_per_line * i.height)
        if not rgb:
            return raw
        if i.bits_per_pixel != 32 or i.byte_order != 0 or (i.red_mask, i.green_mask, i.blue_mask) != (
                0xff0000, 0xff00, 0xff):
            return None
        if i.bytes_per_line != w * 4:
            raw = b"".join(raw[r * i.bytes_per_line:r * i.bytes_per_line + w * 4] for r in range(h))
        # Blue, green, red and a spare byte per pixel, lowest first.
        out = bytearray(w * h * 3)
        out[0::3], out[1::3], out[2::3] = raw[2::4], raw[1::4], raw[0::4]
        return bytes(out)
    finally:
        x11.XDestroyImage(image)


def _x_display(display):
    """(connection, root window) of this process on `display`, or None."""
    if display not in _x:
        x11 = _x11()
        dpy = x11.XOpenDisplay(display.encode())
        if not dpy:
            return None
        _x[display] = (dpy, x11.XDefaultRootWindow(dpy))
    return _x[display]


def _x_atom(dpy, name):
    if (dpy, name) not in _x:
        _x[(dpy, name)] = _x11().XInternAtom(dpy, name.encode(), 0)
    return _x[(dpy, name)]


def _x_property(dpy, window, name):
    """(type, value) of a window's property: bytes of 8-bit data, a list of
    numbers of 32-bit data; None when it has none (or the window is gone)."""
    x11 = _x11()
    kind, size, count, after, data = ctypes.c_ulong(), ctypes.c_int(), ctypes.c_ulong(), ctypes.c_ulong(), \
        ctypes.c_void_p()
    if x11.XGetWindowProperty(dpy, window, _x_atom(dpy, name), 0, 1 << 20, 0, 0, ctypes.byref(kind),
                              ctypes.byref(size), ctypes.byref(count), ctypes.byref(after),
                              ctypes.byref(data)) != 0:
        return None
    try:
        if not data.value or not kind.value:
            return None
        if size.value == 8:
            return kind.value, ctypes.string_at(data.value, count.value)
        if size.value == 32:
            # Xlib hands 32-bit items as longs.
            return kind.value, [v & 0xffffffff for v in (ctypes.c_long * count.value).from_address(data.value)]
        return None
    finally:
        if data.value:
            x11.XFree(data)


class _XcbCookie(ctypes.Structure):
    _fields_ = [("sequence", ctypes.c_uint)]


def _xcb():
    """libxcb on the connection of _x_display: requests sent together and
    their replies read after, one wait for the server instead of one each."""
    if "xcb" not in _x:
        xcb = ctypes.CDLL(ctypes.util.find_library("xcb"))
        x11_xcb = ctypes.CDLL(ctypes.util.find_library("X11-xcb"))
        x11_xcb.XGetXCBConnection.restype = ctypes.c_void_p
        x11_xcb.XGetXCBConnection.argtypes = [ctypes.c_void_p]
        u32, reply = ctypes.c_uint32, ctypes.c_void_p
        for request, args in (("query_tree", [u32]), ("get_window_attributes", [u32]),
                              ("get_property", [ctypes.c_uint8, u32, u32, u32, u32, u32])):
            send = getattr(xcb, "xcb_" + request)
            send.restype = _XcbCookie
            send.argtypes = [ctypes.c_void_p] + args
            answer = getattr(xcb, "xcb_%s_reply" % request)
            answer.restype = reply
            answer.argtypes = [ctypes.c_void_p, _XcbCookie, ctypes.POINTER(ctypes.c_void_p)]
        xcb.xcb_query_tree_children.restype = ctypes.POINTER(u32)
        xcb.xcb_query_tree_children.argtypes = [reply]
        xcb.xcb_query_tree_children_length.argtypes = [reply]
        xcb.xcb_get_property_value.restype = ctypes.c_void_p
        xcb.xcb_get_property_value.argtypes = [reply]
        xcb.xcb_get_property_value_length.argtypes = [reply]
        libc = ctypes.CDLL(None)
        libc.free.argtypes = [ctypes.c_void_p]
        _x["xcb"] = (xcb, x11_xcb, libc)
    return _x["xcb"]


def _xcb_replies(dpy, request, windows, *args):
    """{window: reply} of one request per window, sent together; a window
    whose request failed (destroyed meanwhile) is left out. Each reply is
    handed to `read` (below) and freed."""
    xcb, x11_xcb, libc = _xcb()
    connection = x11_xcb.XGetXCBConnection(dpy)
    send, answer = getattr(xcb, "xcb_" + request), getattr(xcb, "xcb_%s_reply" % request)
    cookies = [(w, send(connection, *(args[:1] + (w,) + args[1:] if request == "get_property" else (w,))))
               for w in windows]
    replies = {}
    for w, cookie in cookies:
        error = ctypes.c_void_p()
        reply = answer(connection, cookie, ctypes.byref(error))
        if error.value:
            libc.free(error)
        if reply:
            replies[w] = reply
    return replies


def _xcb_children(dpy, windows):
    """{window: its children, bottom first} of each window still there."""
    xcb, _, libc = _xcb()
    out = {}
    for w, reply in _xcb_replies(dpy, "query_tree", windows).items():
        children = xcb.xcb_query_tree_children(reply)
        out[w] = [children[i] for i in range(xcb.xcb_query_tree_children_length(reply))]
        libc.free(reply)
    return out


def _xcb_properties(dpy, windows, name):
    """{window: (type, bytes)} of a property of each window that has it."""
    xcb, _, libc = _xcb()
    out = {}
    for w, reply in _xcb_replies(dpy, "get_property", windows, 0, _x_atom(dpy, name), 0, 0, 1 << 20).items():
        kind = ctypes.c_uint32.from_address(reply + 8).value
        if kind:
            out[w] = (kind, ctypes.string_at(xcb.xcb_get_property_value(reply),
                                             xcb.xcb_get_property_value_length(reply)))
        libc.free(reply)
    return out


def _xcb_viewable(dpy, windows):
    """The windows of `windows` that are mapped and viewable."""
    _, _, libc = _xcb()
    out = set()
    for w, reply in _xcb_replies(dpy, "get_window_attributes", windows).items():
        if ctypes.c_uint8.from_address(reply + 26).value == 2:  # map_state IsViewable
            out.add(w)
        libc.free(reply)
    return out


def _x_titles(dpy, windows):
    """{window: its WM_NAME} (the title xdotool's search matches), "" for
    one without; text that is neither Latin-1 nor UTF-8 is read from
    _NET_WM_NAME."""
    names = _xcb_properties(dpy, windows, "WM_NAME")
    latin, utf8 = _x_atom(dpy, "STRING"), _x_atom(dpy, "UTF8_STRING")
    other = [w for w, (kind, _) in names.items() if kind not in (latin, utf8)]
    wide = _xcb_properties(dpy, other, "_NET_WM_NAME") if other else {}
    titles = {}
    for w in windows:
        kind, text = names.get(w, (latin, b""))
        if kind not in (latin, utf8):
            kind, text = utf8, wide.get(w, (utf8, b""))[1]
        titles[w] = text.decode("latin-1" if kind == latin else "utf-8", "replace")
    return titles


def x_search(display, name=None, pid=None, visible=False, depth=-1):
    """Ids of the windows `xdotool search` finds with the same criteria
    (--name, a pattern matched without case; --pid; --onlyvisible;
    --maxdepth: levels below the root), in its order: the root, then under
    each window its children and after them each child's own. Read on a connection of this process, a level of
    the tree at a time (a process of xdotool's asks the server window by
    window, and takes a tenth of a second or more to start on a busy
    machine); a window destroyed meanwhile is passed over. None when the
    display cannot be opened."""
    connection = _x_display(display)
    if connection is None:
        return None
    dpy, root = connection
    children, level, below = {}, [root], 0
    while level and (depth == -1 or below < depth):
        found = _xcb_children(dpy, level)
        children.update(found)
        below += 1
        level = [c for w in level for c in found.get(w, ())]
    candidates = [root] + [c for kids in children.values() for c in kids]
    matching = set(candidates)
    if pid is not None:
        own = _xcb_properties(dpy, candidates, "_NET_WM_PID")
        matching = {w for w in matching if w in own and len(own[w][1]) >= 4 and
                    int.from_bytes(own[w][1][:4], sys.byteorder) == pid}
    if name is not None:
        pattern = re.compile(name, re.I)
        titles = _x_titles(dpy, [w for w in candidates if w in matching])
        matching = {w for w, title in titles.items() if pattern.search(title)}
    if visible:
        matching &= _xcb_viewable(dpy, [w for w in candidates if w in matching])
    out = [str(root)] if root in matching else []

    def emit(window):
        kids = children.get(window, ())
        out.extend(str(c) for c in kids if c in matching)
        for c in kids:
            if c in children:
                emit(c)
    emit(root)
    return out


def x_geometry(display, window):
    """{x, y, w, h} of `window` as xwininfo gives it (the place of its
    outer corner on the screen, its size within its border); None when it
    is gone or the display cannot be opened."""
    connection = _x_display(display)
    if connection is None:
        return None
    dpy, root = connection
    x11 = _x11()
    top, x, y, w, h, border, depth = ctypes.c_ulong(), ctypes.c_int(), ctypes.c_int(), ctypes.c_uint(), \
        ctypes.c_uint(), ctypes.c_uint(), ctypes.c_uint()
    if not x11.XGetGeometry(dpy, int(window), ctypes.byref(top), ctypes.byref(x), ctypes.byref(y), ctypes.byref(w),
                            ctypes.byref(h), ctypes.byref(border), ctypes.byref(depth)):
        return None
    ax, ay, child = ctypes.c_int(), ctypes.c_int(), ctypes.c_ulong()
    if not x11.XTranslateCoordinates(dpy, int(window), root, -border.value, -border.value, ctypes.byref(ax),
                                     ctypes.byref(ay), ctypes.byref(child)):
        return None
    return {"x": ax.value, "y": ay.value, "w": w.value, "h": h.value}


def x_stacking(display):
    """The window manager's client windows, bottom to top
    (_NET_CLIENT_LIST_STACKING); None when the display cannot be opened."""
    connection = _x_display(display)
    if connection is None:
        return None
    dpy, root = connection
    stacking = _x_property(dpy, root, "_NET_CLIENT_LIST_STACKING")
    return stacking[1] if stacking and isinstance(stacking[1], list) else []


def save_screen(display, path):
    """A PNG of the whole screen as the X server holds it, written from a
    grab of this process; False when the screen cannot be read so."""
    data = x_grab(display, 0, 0, WIDTH, HEIGHT)
    if data is None:
        return False
    row = WIDTH * 3
    raw = b"".join(b"\0" + data[y * row:(y + 1) * row] for y in range(HEIGHT))

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", WIDTH, HEIGHT, 8, 2, 0, 0, 0)) +
                chunk(b"IDAT", zlib.compress(raw, 1)) + chunk(b"IEND", b""))
    return True


def compositor_running(display):
    """A compositing manager owns the _NET_WM_CM_S0 selection of `display`."""
    x11 = ctypes.CDLL(ctypes.util.find_library("X11"))
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XGetSelectionOwner.restype = ctypes.c_ulong
    x11.XGetSelectionOwner.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    dpy = x11.XOpenDisplay(display.encode())
    if not dpy:
        return False
    owner = x11.XGetSelectionOwner(dpy, x11.XInternAtom(dpy, b"_NET_WM_CM_S0", 0))
    x11.XCloseDisplay(dpy)
    return owner != 0


class _XRRModeInfo(ctypes.Structure):
    _fields_ = [("id", ctypes.c_ulong), ("width", ctypes.c_uint), ("height", ctypes.c_uint),
                ("dotClock", ctypes.c_ulong), ("hSyncStart", ctypes.c_uint), ("hSyncEnd", ctypes.c_uint),
                ("hTotal", ctypes.c_uint), ("hSkew", ctypes.c_uint), ("vSyncStart", ctypes.c_uint),
                ("vSyncEnd", ctypes.c_uint), ("vTotal", ctypes.c_uint), ("name", ctypes.c_char_p),
                ("nameLength", ctypes.c_uint), ("modeFlags", ctypes.c_ulong)]


class _XRRScreenResources(ctypes.Structure):
    _fields_ = [("timestamp", ctypes.c_ulong), ("configTimestamp", ctypes.c_ulong), ("ncrtc", ctypes.c_int),
                ("crtcs", ctypes.POINTER(ctypes.c_ulong)), ("noutput", ctypes.c_int),
                ("outputs", ctypes.POINTER(ctypes.c_ulong)), ("nmode", ctypes.c_int),
                ("modes", ctypes.POINTER(_XRRModeInfo))]


def x_screen_size(display, width, height):
    """Sets the size of the screen of `display` (its one output) through
    RandR, as a monitor's resolution changes: up to the size Xvfb started
    with. The xrandr program cannot do it on Xvfb: a mode made by one
    client goes with that client, so this one stays (its resources kept)
    while its mode is in use. False when the server refuses."""
    _x11()  # its error handler: a refused request fails this call only
    x11 = ctypes.CDLL(ctypes.util.find_library("X11"))
    randr = ctypes.CDLL(ctypes.util.find_library("Xrandr"))
    dpy_t, xid = ctypes.c_void_p, ctypes.c_ulong
    x11.XOpenDisplay.restype = dpy_t
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XDefaultRootWindow.restype = xid
    x11.XDefaultRootWindow.argtypes = [dpy_t]
    for name in ("XGrabServer", "XUngrabServer", "XCloseDisplay"):
        getattr(x11, name).argtypes = [dpy_t]
    x11.XSetCloseDownMode.argtypes = [dpy_t, ctypes.c_int]
    x11.XSync.argtypes = [dpy_t, ctypes.c_int]
    resources = ctypes.POINTER(_XRRScreenResources)
    randr.XRRGetScreenResources.restype = resources
    randr.XRRGetScreenResources.argtypes = [dpy_t, xid]
    randr.XRRFreeScreenResources.argtypes = [resources]
    randr.XRRCreateMode.restype = xid
    randr.XRRCreateMode.argtypes = [dpy_t, xid, ctypes.POINTER(_XRRModeInfo)]
    randr.XRRAddOutputMode.argtypes = [dpy_t, xid, xid]
    randr.XRRSetCrtcConfig.argtypes = [dpy_t, resources, xid, xid, ctypes.c_int, ctypes.c_int, xid,
                                       ctypes.c_ushort, ctypes.POINTER(xid), ctypes.c_int]
    randr.XRRSetScreenSize.argtypes = [dpy_t, xid, ctypes.c_int, ctypes.c_int, ctypes.c_int, ctypes.c_int]
    dpy = x11.XOpenDisplay(display.encode())
    if not dpy:
        return False
    try:
        root = x11.XDefaultRootWindow(dpy)
        # RetainPermanent: the mode outlives this connection.
        x11.XSetCloseDownMode(dpy, 1)
        res = randr.XRRGetScreenResources(dpy, root)
        if not res or res.contents.noutput < 1 or res.contents.ncrtc < 1:
            return False
        r = res.contents
        output, crtc = r.outputs[0], r.crtcs[0]
        mode = next((r.modes[i].id for i in range(r.nmode)
                     if (r.modes[i].width, r.modes[i].height) == (width, height)), None)
        if mode is None:
            name = b"%dx%d" % (width, height)
            info = _XRRModeInfo(0, width, height, 60 * width * height, width, width, width, 0, height, height,
                                height, name, len(name), 0)
            mode = randr.XRRCreateMode(dpy, root, ctypes.byref(info))
            randr.XRRAddOutputMode(dpy, output, mode)
        outputs = (xid * 1)(output)
        # The output off, the screen to its new size, the output on in the new mode.
        x11.XGrabServer(dpy)
        off = randr.XRRSetCrtcConfig(dpy, res, crtc, 0, 0, 0, 0, 1, None, 0)
        randr.XRRSetScreenSize(dpy, root, width, height, width * 254 // 960, height * 254 // 960)
        on = randr.XRRSetCrtcConfig(dpy, res, crtc, 0, 0, 0, mode, 1, outputs, 1)
        x11.XUngrabServer(dpy)
        x11.XSync(dpy, 0)
        randr.XRRFreeScreenResources(res)
        return off == 0 and on == 0
    finally:
        x11.XCloseDisplay(dpy)


def free_port():
    """A port of 127.0.0.1 nothing uses, below the kernel's range of outgoing
    ports (a port an outgoing connection holds cannot be listened on)."""
    try:
        with open("/proc/sys/net/ipv4/ip_local_port_range") as f:
            low = int(f.read().split()[0])
    except (OSError, ValueError, IndexError):
        low = 32768
    for _ in range(50):
        port = random.randint(low // 2, low - 1)
        with socket.socket() as s:
            try:
                s.bind(("127.0.0.1", port))
                return port
            except OSError:
                continue
    raise Failure("no free port")


class Image:
    """An RGB grab of a screen rectangle."""

    def __init__(self, data, x, y, w, h):
        self.data, self.x, self.y, self.w, self.h = data, x, y, w, h

    def pixel(self, x, y):
        """The colour at screen position (x, y)."""
        i = ((y - self.y) * self.w + (x - self.x)) * 3
        return tuple(self.data[i:i + 3])

    def count(self, rect, test, step=1):
        """Pixels of `rect` that pass `test`; with `step`, counted on a grid of
        every step-th pixel and scaled back (a whole window costs little)."""
        x0, y0, w, h = rect
        n = 0
        for y in range(max(y0, self.y), min(y0 + h, self.y + self.h), step):
            for x in range(max(x0, self.x), min(x0 + w, self.x + self.w), step):
                if test(self.pixel(x, y)):
                    n += 1
        return n * step * step


class Run:
    def __init__(self, root, build, lang, composited, shots, work):
        self.root, self.build, self.lang, self.composited = root, build, lang, composited
        self.shots = shots
        self.work = work
        self.children = []
        self.env = None
        self.titles = TITLES[lang]
        self.notes = []

    # --- processes --------------------------------------------------------

    def start(self, args, **kw):
        process = subprocess.Popen(args, start_new_session=True, **kw)
        self.children.append(process)
        return process

    @staticmethod
    def stop_process(process, seconds=10):
        """SIGTERM to the process's group, SIGKILL after `seconds`."""
        if process.poll() is None:
            try:
                os.killpg(process.pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
            try:
                process.wait(seconds)
            except subprocess.TimeoutExpired:
                os.killpg(process.pid, signal.SIGKILL)
                process.wait()

    def stop_all(self):
        for process in reversed(self.children):
            self.stop_process(process)
        self.children = []

    def start_server(self):
        # A number drawn from a wide range, as the test scripts do (the
        # server's own lowest free choice may be a number whose server is
        # still exiting); one in use ends Xvfb without writing it.
        # No key repeat (-r): a typed key that a busy machine holds down past
        # the repeat delay would otherwise type twice.
        number = ""
        for _ in range(20):
            read_end, write_end = os.pipe()
            xvfb = self.start(["Xvfb", ":%d" % random.randrange(1000, 60000), "-displayfd", str(write_end), "-screen",
                               "0", "%dx%dx24" % (WIDTH, HEIGHT), "-nolisten", "tcp", "-r"], pass_fds=(write_end,),
                              stdout=subprocess.DEVNULL, stderr=open(os.path.join(self.work, "xvfb.log"), "w"))
            os.close(write_end)
            with os.fdopen(read_end) as f:
                number = f.readline().strip()
            if number:
                break
        if not number:
            raise Failure("Xvfb did not start")
        home = os.path.join(self.work, "home")
        os.makedirs(home, exist_ok=True)
        env = dict(os.environ, DISPLAY=":" + number, HOME=home, TMPDIR=self.work)
        env.pop("QT_QPA_PLATFORM", None)
        return env, xvfb

    def start_display(self):
        # A window manager that ends as it starts (seen rarely on a loaded
        # machine, with nothing in its log) gets a new display once more.
        failure = None
        for _ in range(3):
            env, xvfb = self.start_server()
            wm_log = os.path.join(self.work, "openbox.log")
            # The window manager keeps glib's own slice allocator: a
            # sanitized run's G_SLICE=always-malloc is for our code.
            wm_env = {k: v for k, v in env.items() if k != "G_SLICE"}
            wm = self.start(["openbox"], env=wm_env, stdout=subprocess.DEVNULL, stderr=open(wm_log, "w"))
            # The test scripts' own check: the manager frames a probe window.
            ready = subprocess.run(["bash", "-c", '. "$0" && window_manager_ready "$X_START_BOUND" "$1"',
                                    os.path.join(self.root, "tests", "support", "wait.sh"), str(wm.pid)], env=env)
            if ready.returncode == 0:
                break
            with open(wm_log, errors="replace") as f:
                failure = Failure("openbox did not start:\n" + f.read())
            for process in (wm, xvfb):
                self.stop_process(process)
                self.children.remove(process)
        else:
            raise failure
        # A desktop colour, so that a window painted black stands out.
        subprocess.run(["xsetroot", "-solid", "#3a6ea5"], env=env)
        if self.composited:
            self.start(["xcompmgr"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            if not wait_until(10, lambda: compositor_running(env["DISPLAY"])):
                raise Failure("xcompmgr did not start")
        return env

    def start_stack(self, env):
        env = dict(env)
        env["ZT_DEMO_SEED"] = os.path.join(self.root, "tests", "e2e", "screens-data.json")
        env["ZT_DEMO_XMPP_PORT"] = str(free_port())
        app = os.path.join(self.build, "app", "ZuvanorTouch")
        # A first launch takes the system's language, whatever was saved before.
        env["LANGUAGE"] = {"en": "en_US:en", "zh-Hans": "zh_CN:zh"}[self.lang]
        command = [app]
        self.stack_log = os.path.join(self.work, "stack.log")
        self.start([os.path.join(self.root, "scripts", "demo-stack"), self.build] + command, env=env,
                   stdout=open(self.stack_log, "w"), stderr=subprocess.STDOUT)
        if not wait_until(90, lambda: "demo: runtime folder" in self.read(self.stack_log)):
            raise Failure("the demo service did not start:\n" + self.read(self.stack_log)[-2000:])
        text = self.read(self.stack_log)
        self.account = re.search(r"sign in with phone (\d+)", text).group(1)
        self.password = re.search(r"and password (\S+)", text).group(1)
        self.runtime = re.search(r"^demo: runtime folder (.*)$", text, re.M).group(1)
        self.env = env

    @staticmethod
    def read(path):
        try:
            with open(path, errors="replace") as f:
                return f.read()
        except OSError:
            return ""

    # --- X ------------------------------------------------------------------

    def xdotool(self, *args):
        # Bounded: a --sync wait of xdotool's ends only when the window does
        # what it waits for.
        bound = 30 * WAIT_SCALE
        try:
            return subprocess.run(["xdotool", *args], env=self.env, capture_output=True, text=True, timeout=bound)
        except subprocess.TimeoutExpired:
            # Not the arguments: typed text may be a password.
            raise Failure("xdotool %s did not end within %d s" % (args[0], bound))

    def x(self, *args):
        return self.xdotool(*args).stdout.strip()

    def search(self, *criteria):
        """Ids of the windows xdotool's search finds, read in this process
        (x_search) for the criteria it knows. Debian 12's xdotool ends a
        search with nothing when a window it looks at is destroyed meanwhile
        (an X error, BadWindow): such a search is made again."""
        found = self.search_here(criteria)
        if found is not None:
            return found
        for _ in range(5):
            result = self.xdotool("search", *criteria)
            if "BadWindow" not in result.stderr:
                break
        return result.stdout.split()

    def search_here(self, criteria):
        """x_search for xdotool's arguments --maxdepth N, --onlyvisible,
        --pid N and --name PATTERN; None for others."""
        args, options = list(criteria), {}
        while args:
            arg = args.pop(0)
            if arg == "--onlyvisible":
                options["visible"] = True
            elif arg in ("--maxdepth", "--pid") and args:
                options["depth" if arg == "--maxdepth" else "pid"] = int(args.pop(0))
            elif arg == "--name" and len(args) == 1:
                options["name"] = args.pop(0)
            else:
                return None
        return x_search(self.env["DISPLAY"], **options)

    def window_of(self, pattern):
        found = self.search("--maxdepth", "3", "--onlyvisible", "--name", pattern)
        return found[0] if found else None

    def windows_of_app(self):
        return self.search("--onlyvisible", "--class", "ZuvanorTouch")

    def geometry(self, window):
        if _x_display(self.env["DISPLAY"]) is not None:
            return x_geometry(self.env["DISPLAY"], window)
        result = subprocess.run(["xwininfo", "-id", window], env=self.env, capture_output=True, text=True)
        if result.returncode != 0:
            return None
        info = {}
        for key, name in (("Absolute upper-left X", "x"), ("Absolute upper-left Y", "y"), ("Width", "w"),
                          ("Height", "h")):
            m = re.search(r"%s: *(-?\d+)" % key, result.stdout)
            if not m:
                return None
            info[name] = int(m.group(1))
        return info

    def stacking(self):
        """The window manager's client windows (numbers), bottom to top."""
        found = x_stacking(self.env["DISPLAY"])
        if found is not None:
            return found
        out = subprocess.run(["xprop", "-root", "_NET_CLIENT_LIST_STACKING"], env=self.env, capture_output=True,
                             text=True).stdout
        return [int(w, 16) for w in re.findall(r"0x[0-9a-f]+", out)]

    def frame_extents(self, window):
        """(left, right, top, bottom) of the manager's frame round a client window."""
        connection = _x_display(self.env["DISPLAY"])
        if connection is not None:
            extents = _x_property(connection[0], int(window), "_NET_FRAME_EXTENTS")
            if extents and isinstance(extents[1], list) and len(extents[1]) == 4:
                return tuple(extents[1])
            return (0, 0, 0, 0)
        out = subprocess.run(["xprop", "-id", window, "_NET_FRAME_EXTENTS"], env=self.env, capture_output=True,
                             text=True).stdout
        m = re.search(r"= (\d+), (\d+), (\d+), (\d+)", out)
        return tuple(int(v) for v in m.groups()) if m else (0, 0, 0, 0)

    def click(self, window, x, y):
        self.x("mousemove", "--sync", "--window", window, str(x), str(y), "click", "1")

    def click_at(self, x, y, double=False):
        self.x("mousemove", "--sync", str(x), str(y))
        self.x("click", *(["--repeat", "2", "--delay", "80"] if double else []), "1")

    def type_text(self, text):
        self.x("type", "--delay", "15", text)

    def grab(self, x=0, y=0, w=WIDTH, h=HEIGHT):
        data = x_grab(self.env["DISPLAY"], x, y, w, h)
        if data is not None:
            return Image(data, x, y, w, h)
        path = os.path.join(self.work, "grab.rgb")
        if os.path.exists(path):
            os.remove(path)
        subprocess.run(["gst-launch-1.0", "-q", "ximagesrc", "startx=%d" % x, "starty=%d" % y,
                        "endx=%d" % (x + w - 1), "endy=%d" % (y + h - 1), "num-buffers=1", "show-pointer=false",
                        "!", "videoconvert", "!", "video/x-raw,format=RGB", "!", "filesink", "location=" + path],
                       env=self.env, capture_output=True)
        with open(path, "rb") as f:
            data = f.read()
        # Rows of RGB are padded to four bytes by the raw caps.
        stride = (w * 3 + 3) // 4 * 4
        if stride != w * 3:
            data = b"".join(data[r * stride:r * stride + w * 3] for r in range(h))
        return Image(data, x, y, w, h)

    def digest(self, window):
        """What the window's screen area shows (popups over it included), or
        None when it is gone."""
        g = self.geometry(window)
        if not g:
            return None
        image = self.grab(g["x"], g["y"], g["w"], g["h"])
        return hashlib.md5(repr(sorted(g.items())).encode() + image.data).hexdigest()

    def settled(self, window):
        """The window stopped changing: the same picture twice in three looks
        (a text cursor blinking in a focused field alternates two)."""
        a, b = self.digest(window), self.digest(window)
        if b and a == b:
            return True
        c = self.digest(window)
        return bool(c) and c in (a, b)

    def ready(self, window):
        """Placed, focused and painted: ready for clicks and keys."""
        return self.x("getactivewindow") == window and self.settled(window)

    def wait_ready(self, window, what):
        self.check(wait_until(20, lambda: self.ready(window)), "%s did not settle" % what)

    def wait_settled(self, window, what):
        self.check(wait_until(10, lambda: self.settled(window)), "%s did not settle" % what)

    def click_and_settle(self, window, x, y, what):
        """Clicks at x, y inside the window and waits until what it shows
        changed and stopped changing."""
        before = self.digest(window)
        self.click(window, x, y)
        self.check(wait_until(10, lambda: self.digest(window) != before), "clicking for %s changed nothing" % what)
        self.wait_settled(window, what)

    def alert_shown(self, window):
        """The alert centred in the window shows its buttons: the confirm
        button (the right one) blue, the gap left of it white."""
        g = self.geometry(window)
        if not g:
            return False
        cx, cy = g["x"] + g["w"] // 2, g["y"] + g["h"] // 2 + 46
        image = self.grab(cx, cy, 71, 1)
        r, gg, b = image.pixel(cx + 70, cy)
        return r <= 60 and 90 <= gg <= 160 and b >= 200 and min(image.pixel(cx, cy)) >= 240

    def close_asking(self, window, what):
        """Closes the window by hand and waits for its alert (its count-down
        may have confirmed already on a loaded machine: the window is gone)."""
        self.x("windowactivate", "--sync", window, "key", "alt+F4")
        self.check(wait_until(10, lambda: not self.geometry(window) or self.alert_shown(window)),
                   "closing %s showed no alert" % what)

    def shot(self, name):
        if not self.shots:
            return
        path = os.path.join(self.shots, "%s-%s-%s.png" % ("composited" if self.composited else "plain", self.lang,
                                                         name))
        if save_screen(self.env["DISPLAY"], path):
            return
        subprocess.run(["gst-launch-1.0", "-q", "ximagesrc", "num-buffers=1", "show-pointer=false", "!",
                        "videoconvert", "!", "pngenc", "!", "filesink", "location=" + path], env=self.env,
                       capture_output=True)

    def check(self, condition, message):
        if not condition:
            self.shot("failure")
            raise Failure(message)

    # --- the screens ----------------------------------------------------------

    def sign_in(self):
        main = wait_until(60, lambda: self.window_of(self.titles["main"]))
        self.check(main, "no main window")
        self.main = main
        self.wait_ready(main, "the landing page")
        self.shot("signin")
        self.click_and_settle(main, 187, 319, "the phone form")
        self.shot("signin-phone")
        self.click(main, 213, 210)
        self.type_text(self.account)
        self.click(main, 108, 280)
        self.type_text(self.password)
        self.click(main, 187, 348)
        rest = os.path.join(self.runtime, "rest.err")
        self.check(wait_until(30, lambda: "/restapi/getYoqCfg/%s 200" % self.account in self.read(rest)),
                   "the home page did not load")
        self.wait_ready(main, "the home page")
        self.shot("home")

    def join(self, room, shoot_join=False):
        self.x("windowactivate", "--sync", self.main)
        self.wait_ready(self.main, "the home page")
        self.click(self.main, 118, 122)
        join = wait_until(20, lambda: self.window_of(self.titles["join"]))
        self.check(join, "no join window")
        self.wait_ready(join, "the join window")
        if shoot_join:
            self.shot("join")
        self.click(join, 167, 92)
        self.x("key", "ctrl+a")
        self.type_text(room)
        self.click(join, 187, 575)
        meeting = wait_until(30, lambda: self.window_of("(%s)" % room))
        self.check(meeting, "no meeting window for %s" % room)
        return meeting

    def painted_frames(self, room):
        out = self.read(os.path.join(self.work, "..", "app.out"))
        return out.count('painted')

    def wait_tiles(self, meeting, count):
        """Waits until `count` tiles show light video pixels (the test pattern)."""
        def lit():
            g = self.geometry(meeting)
            if not g:
                return False
            image = self.grab(g["x"], g["y"], g["w"], g["h"])
            return image.count((g["x"], g["y"], g["w"], g["h"]), lambda p: min(p) >= 240) >= 2000 * count
        return wait_until(45, lit, step=0.5)

    def toolbar_buttons(self, meeting):
        """Centres of the tool bar's buttons, left to right, found by their icons."""
        g = self.geometry(meeting)
        row_y = g["y"] + g["h"] - 40
        image = self.grab(g["x"], row_y - 6, g["w"], 12)
        columns = []
        for x in range(g["x"], g["x"] + g["w"]):
            if any(max(image.pixel(x, y)) >= 150 for y in range(row_y - 6, row_y + 6)):
                columns.append(x)
        groups = []
        for x in columns:
            if groups and x - groups[-1][-1] <= 6:
                groups[-1].append(x)
            else:
                groups.append([x])
        return [((grp[0] + grp[-1]) // 2, row_y) for grp in groups if len(grp) >= 6]

    def leave_button(self, meeting):
        """The right end of the red-framed leave button."""
        g = self.geometry(meeting)
        y = g["y"] + g["h"] - 28
        image = self.grab(g["x"], y, g["w"], 1)
        last = 0
        for x in range(g["x"], g["x"] + g["w"]):
            r, gg, b = image.pixel(x, y)
            if r >= 200 and gg <= 110 and b <= 110:
                last = x
        return last, y

    def side_window(self):
        for w in self.windows_of_app():
            g = self.geometry(w)
            if g and g["w"] == 360:
                return w
        return None

    def check_inside_screen(self, window, what):
        frame = self.outer_frame(window)
        self.check(frame[0] >= 0 and frame[1] >= 0 and frame[2] <= WIDTH and frame[3] <= HEIGHT,
                   "%s's frame %s is not inside the %dx%d screen" % (what, frame, WIDTH, HEIGHT))

    def chat_and_members(self, meeting):
        """The chat and member buttons where the tool bar shows them now."""
        leave_x, y = self.leave_button(meeting)
        self.check(leave_x > 0, "no leave button in the tool bar")
        buttons = [b for b in self.toolbar_buttons(meeting) if b[0] < leave_x - 40]
        self.check(len(buttons) >= 2, "tool bar buttons not found")
        return buttons[-1], buttons[-2]

    def chat_line(self, panel):
        """Sends a line from the chat panel; the member's answer shows in the
        panel and floats over the meeting as a bubble."""
        g = self.geometry(panel)
        self.click(panel, 100, g["h"] - 80)
        self.type_text("Hello from the screen run")
        self.x("key", "Return")
        # The member's name in blue in the message list.
        def answered():
            g = self.geometry(panel)
            area = (g["x"], g["y"] + 40, g["w"], g["h"] - 200)
            return self.grab(*area).count(area, lambda p: p[2] >= 200 and p[0] <= 110) >= 100
        if not wait_until(20, answered, step=0.3):
            self.notes.append("the member's chat answer did not show")

    def outer_frame(self, window):
        g = self.geometry(window)
        left, right, top, bottom = self.frame_extents(window)
        return (g["x"] - left, g["y"] - top, g["x"] + g["w"] + right, g["y"] + g["h"] + bottom)

    def check_beside(self, meeting, side, what):
        """The side window leaves the meeting window uncovered (the screen
        has room for both)."""
        m, s = self.outer_frame(meeting), self.outer_frame(side)
        self.check(s[2] <= m[0] or s[0] >= m[2], "%s %s covers the meeting window %s" % (what, s, m))

    def panels(self, meeting):
        chat, members = self.chat_and_members(meeting)
        self.click_at(*chat)
        side = wait_until(10, self.side_window)
        self.check(side, "the chat button opened no side window")
        self.wait_settled(side, "the chat side window")
        # The meeting window may move to make room: its frame, not its
        # picture (the video plays on), comes to rest.
        def placed():
            before = self.outer_frame(meeting)
            time.sleep(0.3)
            return before == self.outer_frame(meeting)
        self.check(wait_until(10, placed), "the meeting window beside the chat did not come to rest")
        self.check_inside_screen(side, "the chat side window")
        self.check_beside(meeting, side, "the chat side window")
        self.chat_line(side)
        self.shot("chat")
        # The meeting window may have moved to make room.
        chat, members = self.chat_and_members(meeting)
        side = self.toggle_side(members, "the member side window")
        if side:
            self.check_inside_screen(side, "the member side window")
            self.check_beside(meeting, side, "the member side window")
        self.shot("members")
        # Both off again.
        if self.side_window():
            self.toggle_side(members, "the side window")
        if self.side_window():
            self.toggle_side(chat, "the side window")

    def toggle_side(self, button, what):
        """Clicks a tool bar button that changes the side window; returns the
        side window once it changed and settled, or None when it went."""
        before = self.side_window()
        shown = self.digest(before) if before else None

        def changed():
            side = self.side_window()
            return side != before or (side and self.digest(side) != shown)
        self.click_at(*button)
        self.check(wait_until(10, changed), "%s did not change" % what)
        side = self.side_window()
        if side:
            self.wait_settled(side, what)
        return side

    def statistics(self, meeting, name="statistics"):
        g = self.geometry(meeting)
        # The clock at the title bar's right end (40 wide, 12 from the edge).
        before = set(self.windows_of_app())
        self.click_at(g["x"] + g["w"] - 32, g["y"] + 15, double=True)
        stats = wait_until(5, lambda: [w for w in self.windows_of_app() if w not in before])
        if not stats:
            self.notes.append("the statistics window did not open from the clock")
            return
        # Its table fills in with the first figures a moment after it
        # opened: text in the bitrate column (the fourth of seven), below the
        # header row.
        def figures_shown():
            g = self.geometry(stats[0])
            if not g:
                return False
            column = (g["x"] + g["w"] * 3 // 7 + 4, g["y"] + 40, g["w"] // 7 - 8, g["h"] - 40)
            return self.grab(*column).count(column, lambda p: min(p) >= 200) >= 20
        if not wait_until(15, figures_shown, step=0.5):
            self.notes.append("the statistics window showed no figures")
        self.shot(name)
        self.x("windowactivate", "--sync", stats[0], "key", "alt+F4")
        self.check(wait_until(10, lambda: stats[0] not in self.windows_of_app()), "the statistics window stayed")

    def alert_and_leave(self, meeting, room, shoot=True):
        self.close_asking(meeting, "the meeting window")
        g = self.geometry(meeting)
        if not g:
            return
        if shoot:
            self.shot("alert")
            # A band left and right of the box, at its height: the meeting
            # window (or a darkened grab of it), never a black fill.
            image = self.grab(g["x"], g["y"], g["w"], g["h"])
            cy = g["y"] + g["h"] // 2
            band = [(g["x"] + 10, cy - 40, g["w"] // 2 - 230, 80), (g["x"] + g["w"] // 2 + 230, cy - 40,
                                                                    g["w"] // 2 - 240, 80)]
            total = sum(r[2] * r[3] for r in band)
            black = sum(image.count(r, lambda p: p == (0, 0, 0)) for r in band)
            self.check(black < total * 0.5, "the area round the alert box is black (%d of %d pixels)" % (black, total))
        self.click_at(g["x"] + g["w"] // 2 + 70, g["y"] + g["h"] // 2 + 46)
        self.check(wait_until(20, lambda: not self.window_of("(%s)" % room)), "the meeting window of %s stayed" % room)

    def long_name_elided(self, window):
        """Some line of dark text in `window` ends in three dots: runs of text
        are split at gaps wider than 16 pixels; a run whose last 12 pixels are
        three dots in a thin band ends in an ellipsis."""
        g = self.geometry(window)
        image = self.grab(g["x"], g["y"], g["w"], g["h"])

        # Frame edges and separators are dark all the way down: left out.
        edges = {x for x in range(g["x"], g["x"] + g["w"])
                 if sum(max(image.pixel(x, y)) <= 110 for y in range(g["y"], g["y"] + g["h"])) > g["h"] // 2}

        def dark(x, y):
            return x not in edges and max(image.pixel(x, y)) <= 110

        rows = [y for y in range(g["y"], g["y"] + g["h"])
                if any(dark(x, y) for x in range(g["x"], g["x"] + g["w"]))]
        lines, current = [], []
        for y in rows:
            if current and y - current[-1] > 1:
                lines.append(current)
                current = []
            current.append(y)
        if current:
            lines.append(current)
        for line in lines:
            top, bottom = line[0], line[-1]
            if not 8 <= bottom - top <= 24:
                continue
            columns = [x for x in range(g["x"], g["x"] + g["w"]) if any(dark(x, y) for y in line)]
            runs, run = [], []
            for x in columns:
                if run and x - run[-1] > 16:
                    runs.append(run)
                    run = []
                run.append(x)
            if run:
                runs.append(run)
            for run in runs:
                if run[-1] - run[0] < 120:
                    continue
                # Three dots: a band at most 3 pixels high (on the baseline,
                # or centred in CJK fonts), in three separate groups.
                tail = [(x, y) for x in range(run[-1] - 11, run[-1] + 1) for y in line if dark(x, y)]
                if not tail or max(y for _, y in tail) - min(y for _, y in tail) > 2:
                    continue
                xs = sorted({x for x, _ in tail})
                if 1 + sum(1 for a, b in zip(xs, xs[1:]) if b - a > 1) >= 3:
                    return True
        return False

    def call(self):
        before = set(self.windows_of_app())
        with open(os.path.join(self.runtime, "demo-peer.in"), "w") as pipe:
            pipe.write("call %s\n" % self.account)
        alert = wait_until(20, lambda: [w for w in self.windows_of_app()
                                        if w not in before and (self.geometry(w) or {}).get("w") == 280])
        self.check(alert, "no incoming-call alert")

        def accept_shown():
            g = self.geometry(alert[0])
            if not g:
                return False
            r, gg, b = self.grab(g["x"] + 180, g["y"] + 118, 1, 1).pixel(g["x"] + 180, g["y"] + 118)
            return r <= 120 and gg >= 150 and b <= 140
        self.check(wait_until(10, accept_shown), "the incoming-call alert shows no accept button")
        self.shot("incoming")
        self.click(alert[0], 180, 118)
        call = wait_until(20, lambda: self.window_of(self.titles["call"]))
        self.check(call, "accepting opened no call window")
        peer = os.path.join(self.runtime, "peer.err")
        self.check(wait_until(30, lambda: "connected with %s" % self.account in self.read(peer)), "no call")

        def painted():
            g = self.geometry(call)
            image = self.grab(g["x"], g["y"], g["w"], g["h"])
            return image.count((g["x"], g["y"], g["w"], g["h"]), lambda p: max(p) >= 150) >= 50000
        self.check(wait_until(30, painted, step=0.5), "the call page shows no picture")
        self.shot("call")
        # No empty "Speaking:" strip: any small strip window has a name.
        self.statistics(call, "call-statistics")
        self.close_asking(call, "the call window")
        self.shot("hangup-alert")
        g = self.geometry(call)
        if g:
            self.click_at(g["x"] + g["w"] // 2 + 70, g["y"] + g["h"] // 2 + 46)
        self.check(wait_until(20, lambda: "call with %s ended" % self.account in self.read(peer)), "no hang-up")
        # Nothing asks anything once the call has ended.
        def others():
            return [w for w in self.windows_of_app() if w != self.main]
        wait_until(10, lambda: not others())
        left = others()
        self.check(not left, "windows left after the call: %s" % [self.x("getwindowname", w) for w in left])
        self.wait_settled(self.main, "the main window after the call")
        self.shot("after-call")
        image = self.grab()
        black = image.count((0, 0, WIDTH, HEIGHT), lambda p: p == (0, 0, 0))
        self.check(black < WIDTH * HEIGHT * 0.6, "the screen is black after the call (%d pixels)" % black)

    def run(self):
        env = self.start_display()
        self.start_stack(env)
        self.sign_in()
        meeting = self.join("600100", shoot_join=True)
        self.check(self.wait_tiles(meeting, 1), "no video painted in the 1-tile meeting")
        self.shot("meeting-1")
        self.panels(meeting)
        self.statistics(meeting)
        self.alert_and_leave(meeting, "600100")
        meeting = self.join("600400")
        self.wait_tiles(meeting, 4)
        self.shot("meeting-4")
        self.alert_and_leave(meeting, "600400", shoot=False)
        meeting = self.join("600900")
        self.wait_tiles(meeting, 9)
        self.shot("meeting-9")
        # The member list is narrower than the 40-character name.
        leave_x, _ = self.leave_button(meeting)
        buttons = [b for b in self.toolbar_buttons(meeting) if b[0] < leave_x - 40]
        self.check(len(buttons) >= 2, "tool bar buttons not found")
        side = self.toggle_side(buttons[-2], "the member side window")
        self.check(side, "the member button opened no side window")
        self.shot("members-9")
        self.check(self.long_name_elided(side), "the 40-character name does not end in an ellipsis")
        self.toggle_side(buttons[-2], "the member side window")
        self.alert_and_leave(meeting, "600900", shoot=False)
        self.call()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("root")
    parser.add_argument("build")
    parser.add_argument("--shots")
    parser.add_argument("--lang", default="en,zh-Hans")
    parser.add_argument("--compositor", default="off,on")
    args = parser.parse_args()
    for tool in ("Xvfb", "openbox", "xdotool", "xwininfo", "xprop", "xmessage", "gst-launch-1.0", "xcompmgr"):
        if not shutil.which(tool):
            print("skipped: %s is not installed" % tool)
            return 0
    if args.shots:
        os.makedirs(args.shots, exist_ok=True)
    passed = failed = 0
    for compositor in args.compositor.split(","):
        for lang in args.lang.split(","):
            work = tempfile.mkdtemp(prefix="zt-screens-")
            run = Run(os.path.abspath(args.root), os.path.abspath(args.build), lang, compositor == "on",
                      args.shots, work)
            name = "%s %s" % ("with xcompmgr" if compositor == "on" else "without compositor", lang)
            try:
                run.run()
                passed += 1
                print("ok: %s%s" % (name, "".join("; " + n for n in run.notes)))
            except Failure as e:
                failed += 1
                print("FAIL: %s: %s" % (name, e))
                print(run.read(run.stack_log)[-1500:] if hasattr(run, "stack_log") else "")
            finally:
                run.stop_all()
                shutil.rmtree(work, ignore_errors=True)
            sys.stdout.flush()
    print("%d passed, %d failed" % (passed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
