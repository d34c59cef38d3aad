#!/usr/bin/python3
# A GTK 3 window that takes the shortcuts of the keyboard layout tests, through menu items or
# without them, or an entry to paste into.
#
#   skarvo-shortcut-app.py TITLE --menus | --keys | --entry [TEXT]
#
# Prints "window XID" once the window is mapped, then one line per event:
#   activated NAME    a shortcut's action ran (by its menu item, its accelerator or an
#                     accessibility action)
#   text HEX          the entry's text changed (UTF-8 in hex), with --entry
# With a TEXT, the entry starts holding it, all selected, for a copy to take.
# The shortcuts: Copy (Ctrl+C), Paste (Ctrl+V), Undo (Ctrl+Z), Save (Ctrl+S), AltA (Ctrl+Alt+A),
# AltT (Ctrl+Alt+T), Oslash (Ctrl+ø) and Mark (Ctrl+F5). --menus puts them on menu items of a
# menu bar; --keys binds them to the window alone, where no menu shows them, with Copy on
# Ctrl+Insert and Paste on Shift+Insert as well, as GTK's text fields bind them.
import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
gi.require_version("GdkX11", "3.0")
from gi.repository import Gdk, GdkX11, GLib, Gtk  # noqa: E402,F401

SHORTCUTS = [
    ("Copy", ["<Control>c", "<Control>Insert"]),
    ("Paste", ["<Control>v", "<Shift>Insert"]),
    ("Undo", ["<Control>z"]),
    ("Save", ["<Control>s"]),
    ("AltA", ["<Control><Alt>a"]),
    ("AltT", ["<Control><Alt>t"]),
    ("Oslash", ["<Control>oslash"]),
    ("Mark", ["<Control>F5"]),
]


def say(line):
    sys.stdout.write(line + "\n")
    sys.stdout.flush()


def main():
    args = sys.argv[1:]
    title = args[0] if args else "Shortcut app"
    mode = args[1] if len(args) > 1 else "--menus"

    window = Gtk.Window(title=title)
    window.set_default_size(480, 320)
    box = Gtk.Box(orientation=Gtk.Orientation.VERTICAL)
    accel_group = Gtk.AccelGroup()
    window.add_accel_group(accel_group)

    if mode == "--menus":
        bar = Gtk.MenuBar()
        top = Gtk.MenuItem(label="Edit")
        menu = Gtk.Menu()
        top.set_submenu(menu)
        bar.append(top)
        for name, accelerators in SHORTCUTS:
            entry = Gtk.MenuItem(label=name)
            key, mods = Gtk.accelerator_parse(accelerators[0])
            entry.add_accelerator("activate", accel_group, key, mods, Gtk.AccelFlags.VISIBLE)
            entry.connect("activate", lambda _, name=name: say("activated " + name))
            menu.append(entry)
        box.pack_start(bar, False, False, 0)
    elif mode == "--keys":
        for name, accelerators in SHORTCUTS:
            for accelerator in accelerators:
                key, mods = Gtk.accelerator_parse(accelerator)

                def activated(*_, name=name):
                    say("activated " + name)
                    return True

                accel_group.connect(key, mods, Gtk.AccelFlags.VISIBLE, activated)

    if mode == "--entry":
        field = Gtk.Entry()
        if len(args) > 2:
            field.set_text(args[2])
        field.connect("changed", lambda e: say("text " + e.get_text().encode("utf-8").hex()))
        box.pack_start(field, False, False, 0)
        focus = field
    else:
        focus = Gtk.DrawingArea()
        focus.set_can_focus(True)
        box.pack_start(focus, True, True, 0)

    window.add(box)
    window.connect("destroy", Gtk.main_quit)
    window.connect("map-event", lambda w, _: say("window %d" % w.get_window().get_xid()) and False)
    window.show_all()
    focus.grab_focus()
    if mode == "--entry":
        focus.select_region(0, -1)
    Gtk.main()


if __name__ == "__main__":
    main()
