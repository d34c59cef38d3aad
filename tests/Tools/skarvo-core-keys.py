#!/usr/bin/python3
# skarvo-core-keys.py
#
# A window that reads its keys the way a client without XKB does: through the core protocol's
# keyboard mapping (python-xlib never initialises XKB), fetched once at the start and again for
# the keys each MappingNotify names, and through the core modifier mapping. A key press is
# translated at the moment it is read, with the mapping held then, as such clients do; so a
# keymap changed under keys the window has not read yet shows here as wrong characters.
#
# Usage: skarvo-core-keys.py <title> <width> <height> [--slow MS] [--no-ping]
#   --slow MS   sleeps MS milliseconds before it reads each key event: a window that lags behind
#   --no-ping   does not list _NET_WM_PING in WM_PROTOCOLS (and so is never asked)
#
# Prints "window <id>" once the window is mapped and painted, then one line per key:
#   key-press keycode=<n> keysym=<name> state=<mask> text=<hex UTF-8>       and key-release …
#   mapping first=<keycode> count=<n>                 each MappingNotify of the keyboard, once read
#   pong                                              each time it answers a _NET_WM_PING
# Keys are translated by the core protocol's rules, as Xlib does without XKB: of a key's list of
# keysyms the first two are group 1 and the next two group 2 (a shorter list stands for itself
# repeated); group 2 is used while the modifier that carries Mode_switch is down, and Shift picks
# the second keysym of the group. The protocol gives no meaning to any further keysyms, so a
# level that XKB reaches through ISO_Level3_Shift is out of such a client's reach.
import os
import sys
import time

from Xlib import X, XK, display as xdisplay
from Xlib.protocol import event as xevent


def keysym_text(keysym):
    if keysym == XK.XK_Return:
        return "\r"
    if keysym == XK.XK_Tab:
        return "\t"
    if 0x20 <= keysym <= 0x7E or 0xA0 <= keysym <= 0xFF:
        return chr(keysym)
    if keysym & 0xFF000000 == 0x01000000:
        return chr(keysym & 0x00FFFFFF)
    return ""


KEYSYM_NAMES = {getattr(XK, name): name[3:] for name in dir(XK) if name.startswith("XK_")}


def keysym_name(keysym):
    if keysym == X.NoSymbol:
        return "none"
    if keysym in KEYSYM_NAMES:
        return KEYSYM_NAMES[keysym]
    return "U%04X" % (keysym & 0x00FFFFFF) if keysym & 0xFF000000 == 0x01000000 else "0x%x" % keysym


class CoreKeys:
    def __init__(self, title, width, height, slow, ping):
        self.display = xdisplay.Display()
        self.slow = slow
        screen = self.display.screen()
        self.window = screen.root.create_window(
            0, 0, width, height, 0, screen.root_depth, X.InputOutput, X.CopyFromParent,
            background_pixel=screen.white_pixel,
            event_mask=X.KeyPressMask | X.KeyReleaseMask | X.ExposureMask | X.FocusChangeMask |
            X.StructureNotifyMask)
        self.window.set_wm_name(title)
        self.window.set_wm_class("skarvo-core-keys", "SkarvoCoreKeys")
        self.protocols = self.display.intern_atom("WM_PROTOCOLS")
        self.ping = self.display.intern_atom("_NET_WM_PING")
        delete = self.display.intern_atom("WM_DELETE_WINDOW")
        self.window.set_wm_protocols([delete, self.ping] if ping else [delete])
        pid = self.display.intern_atom("_NET_WM_PID")
        self.window.change_property(pid, self.display.intern_atom("CARDINAL"), 32, [os.getpid()])
        self.read_modifiers()
        self.window.map()
        self.display.flush()

    def read_modifiers(self):
        codes = {code for code, _ in self.display.keysym_to_keycodes(XK.XK_Mode_switch)}
        self.mode_switch = 0
        for index, keys in enumerate(self.display.get_modifier_mapping()):
            if codes & set(keys):
                self.mode_switch = 1 << index

    def translate(self, keycode, state):
        syms = [self.display.keycode_to_keysym(keycode, column) for column in range(4)]
        while len(syms) > 1 and syms[-1] == X.NoSymbol:
            syms.pop()
        if len(syms) <= 2:
            syms = (syms + [X.NoSymbol])[:2] * 2
        syms = (syms + [X.NoSymbol])[:4]
        group = syms[2:4] if self.mode_switch and state & self.mode_switch else syms[0:2]
        if state & X.ShiftMask and group[1] != X.NoSymbol:
            return group[1]
        return group[0]

    def key(self, event, what):
        keysym = self.translate(event.detail, event.state)
        text = keysym_text(keysym) if what == "key-press" else ""
        hexed = text.encode("utf-8").hex() or "-"
        print("%s keycode=%d keysym=%s state=%d text=%s" % (what, event.detail, keysym_name(keysym),
                                                           event.state, hexed), flush=True)

    def answer_ping(self, event):
        root = self.display.screen().root
        pong = xevent.ClientMessage(window=root, client_type=self.protocols, data=(32, event.data[1]))
        root.send_event(pong, event_mask=X.SubstructureNotifyMask | X.SubstructureRedirectMask)
        self.display.flush()
        print("pong", flush=True)

    def run(self):
        announced = False
        while True:
            event = self.display.next_event()
            if event.type in (X.KeyPress, X.KeyRelease) and self.slow:
                time.sleep(self.slow / 1000.0)
            if event.type == X.MappingNotify:
                if event.request == X.MappingKeyboard:
                    self.display.refresh_keyboard_mapping(event)
                    print("mapping first=%d count=%d" % (event.first_keycode, event.count), flush=True)
                if event.request in (X.MappingKeyboard, X.MappingModifier):
                    self.read_modifiers()
            elif event.type == X.Expose and not announced:
                print("window %d" % self.window.id, flush=True)
                announced = True
            elif event.type == X.KeyPress:
                self.key(event, "key-press")
            elif event.type == X.KeyRelease:
                self.key(event, "key-release")
            elif event.type == X.ClientMessage and event.client_type == self.protocols:
                if event.data[1][0] == self.ping:
                    self.answer_ping(event)


def main(arguments):
    if len(arguments) < 3:
        print("usage: skarvo-core-keys.py <title> <width> <height> [--slow MS] [--no-ping]", file=sys.stderr)
        return 2
    slow = 0
    ping = True
    rest = arguments[3:]
    while rest:
        if rest[0] == "--slow" and len(rest) > 1:
            slow = int(rest[1])
            rest = rest[2:]
        elif rest[0] == "--no-ping":
            ping = False
            rest = rest[1:]
        else:
            print("unknown argument " + rest[0], file=sys.stderr)
            return 2
    CoreKeys(arguments[0], int(arguments[1]), int(arguments[2]), slow, ping).run()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
