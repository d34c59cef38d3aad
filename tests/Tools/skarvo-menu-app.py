#!/usr/bin/python3
# A GTK 3 window with a menu bar whose items carry accelerators, for the menu shortcut tests.
#
#   skarvo-menu-app.py TITLE [--extra N]
#
# Prints "window XID" once the window is mapped, then one line per event:
#   activated NAME             a menu item was activated (by the menu, its accelerator or an
#                              accessibility action)
#   key keyval=NAME state=N    a key press reached the window (before GTK handles accelerators)
# The menu: File with New (Ctrl+N), Save (Ctrl+S), Print (Ctrl+P, insensitive) and Lock (Ctrl+L,
# which makes Save insensitive), Rebuild (Ctrl+R, which replaces New with a new item);
# Edit with Copy (Ctrl+C), Crossed (Ctrl+Shift+ø, a key a US layout does not have) and a submenu
# Deep > Deeper > Deepest (Ctrl+Alt+D); View with a check item Wrap (Ctrl+W) and a radio item
# Zoom (Ctrl+plus). --extra N adds a menu Many with N more items, each with its own accelerator.
import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
gi.require_version("GdkX11", "3.0")
from gi.repository import Gdk, GdkX11, Gtk  # noqa: E402,F401


def say(line):
    sys.stdout.write(line + "\n")
    sys.stdout.flush()


def item(accel_group, menu, name, accelerator, kind=Gtk.MenuItem, sensitive=True):
    if kind is Gtk.RadioMenuItem:
        entry = Gtk.RadioMenuItem.new_with_label(None, name)
    else:
        entry = kind(label=name)
    key, mods = Gtk.accelerator_parse(accelerator)
    entry.add_accelerator("activate", accel_group, key, mods, Gtk.AccelFlags.VISIBLE)
    entry.connect("activate", lambda _: say("activated " + name))
    entry.set_sensitive(sensitive)
    menu.append(entry)
    return entry


def submenu(parent, name):
    top = Gtk.MenuItem(label=name)
    menu = Gtk.Menu()
    top.set_submenu(menu)
    parent.append(top)
    return menu


def main():
    args = sys.argv[1:]
    title = args[0] if args else "Menu app"
    extra = int(args[args.index("--extra") + 1]) if "--extra" in args else 0

    window = Gtk.Window(title=title)
    window.set_default_size(640, 400)
    accel_group = Gtk.AccelGroup()
    window.add_accel_group(accel_group)
    bar = Gtk.MenuBar()

    file_menu = submenu(bar, "File")
    new = item(accel_group, file_menu, "New", "<Control>n")
    save = item(accel_group, file_menu, "Save", "<Control>s")
    item(accel_group, file_menu, "Print", "<Control>p", sensitive=False)
    file_menu.append(Gtk.SeparatorMenuItem())
    lock = item(accel_group, file_menu, "Lock", "<Control>l")
    lock.connect("activate", lambda _: save.set_sensitive(False))
    rebuilt = {"new": new}

    def rebuild(_):
        # As applications rebuild their menus: New goes and a new New takes its place.
        accel_group.disconnect_key(*Gtk.accelerator_parse("<Control>n"))
        file_menu.remove(rebuilt["new"])
        rebuilt["new"].destroy()
        fresh = item(accel_group, file_menu, "New", "<Control>n")
        file_menu.reorder_child(fresh, 0)
        fresh.show()
        rebuilt["new"] = fresh

    item(accel_group, file_menu, "Rebuild", "<Control>r").connect("activate", rebuild)

    edit_menu = submenu(bar, "Edit")
    item(accel_group, edit_menu, "Copy", "<Control>c")
    item(accel_group, edit_menu, "Crossed", "<Control><Shift>oslash")
    deep = submenu(submenu(edit_menu, "Deep"), "Deeper")
    item(accel_group, deep, "Deepest", "<Control><Alt>d")

    view_menu = submenu(bar, "View")
    item(accel_group, view_menu, "Wrap", "<Control>w", kind=Gtk.CheckMenuItem)
    item(accel_group, view_menu, "Zoom", "<Control>plus", kind=Gtk.RadioMenuItem)

    if extra:
        many = submenu(bar, "Many")
        letters = "abcdefghijklmnopqrstuvwxyz"
        prefixes = ["<Control>", "<Control><Shift>", "<Control><Alt>", "<Control><Alt><Shift>", "<Alt>",
                    "<Alt><Shift>", "<Super>", "<Super><Shift>", "<Super><Alt>", "<Super><Control>"]
        for index in range(extra):
            # Spread over nested menus of 50, as large applications group theirs.
            if index % 50 == 0:
                group = submenu(many, "Group %d" % (index // 50))
            accelerator = prefixes[(index // 26) % len(prefixes)] + letters[index % 26]
            item(accel_group, group, "Item %d" % index, accelerator)

    box = Gtk.Box(orientation=Gtk.Orientation.VERTICAL)
    box.pack_start(bar, False, False, 0)
    area = Gtk.DrawingArea()
    area.set_can_focus(True)
    box.pack_start(area, True, True, 0)
    window.add(box)

    def on_key(_, event):
        say("key keyval=%s state=%d" % (Gdk.keyval_name(event.keyval), int(event.state)))
        return False

    window.connect("key-press-event", on_key)
    window.connect("destroy", Gtk.main_quit)
    window.connect("map-event", lambda w, _: say("window %d" % w.get_window().get_xid()) and False)
    window.show_all()
    area.grab_focus()
    Gtk.main()


if __name__ == "__main__":
    main()
