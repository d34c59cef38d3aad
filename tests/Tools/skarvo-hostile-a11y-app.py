#!/usr/bin/python3
# A window whose application answers the accessibility bus itself, the way a hostile one may,
# for the tests that the host's menu walk stays bounded.
#
#   skarvo-hostile-a11y-app.py TITLE MODE
#
# GTK's own accessibility is off; the program registers on the accessibility bus as an
# application whose window holds a menu bar, and answers every call there from a table:
#   cycle    the bar has 30 menu items, and each item lists those same 30 items as its children
#   breadth  30 items, each with 30 children of its own, and so on without end
#   names    as breadth, and every item is named with 512 KiB and has the accelerator Ctrl+Q
#   count    the bar claims 2^31-1 children, and reading any of them fails
# Prints "window XID" once the window is mapped and registered, and "calls N" (the calls
# answered so far) on SIGUSR1.
import signal
import sys
import threading

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("GdkX11", "3.0")
from gi.repository import Gio, GLib, GdkX11, Gtk  # noqa: E402,F401

ROOT = "/org/a11y/atspi/accessible/root"
ROLE_APPLICATION, ROLE_FRAME, ROLE_MENU_BAR, ROLE_MENU_ITEM = 75, 23, 34, 35
STATE_ENABLED, STATE_SENSITIVE, STATE_SHOWING, STATE_VISIBLE = 8, 24, 25, 30
WIDTH = 30
HUGE = "N" * (512 * 1024)

calls = 0
lock = threading.Lock()


def say(line):
    sys.stdout.write(line + "\n")
    sys.stdout.flush()


def children(mode, path):
    if path == ROOT:
        return ["/frame"]
    if path == "/frame":
        return ["/bar"]
    if mode == "cycle":
        return ["/item%d" % k for k in range(WIDTH)]
    if mode in ("breadth", "names"):
        base = "/item" if path == "/bar" else path + "_"
        return ["%s%d" % (base, k) for k in range(WIDTH)]
    return []


def role(path):
    return {ROOT: ROLE_APPLICATION, "/frame": ROLE_FRAME, "/bar": ROLE_MENU_BAR}.get(path, ROLE_MENU_ITEM)


def answer(mode, name, path, interface, member, args):
    """The reply's body, or None for an error."""
    if interface == "org.freedesktop.DBus.Properties" and member == "Get":
        prop = args[1]
        if prop == "ChildCount":
            count = 2**31 - 1 if (mode == "count" and path == "/bar") else len(children(mode, path))
            return GLib.Variant("(v)", (GLib.Variant("i", count),))
        if prop == "Name":
            text = HUGE if (mode == "names" and path.startswith("/item")) else path
            return GLib.Variant("(v)", (GLib.Variant("s", text),))
        if prop == "NActions":
            return GLib.Variant("(v)", (GLib.Variant("i", 1 if path.startswith("/item") else 0),))
        if prop in ("Description", "ToolkitName", "Version", "AtspiVersion", "Locale"):
            return GLib.Variant("(v)", (GLib.Variant("s", ""),))
        if prop == "Parent":
            return GLib.Variant("(v)", (GLib.Variant("(so)", (name, ROOT)),))
        return None
    if member == "GetRole":
        return GLib.Variant("(u)", (role(path),))
    if member == "GetChildAtIndex":
        if mode == "count" and path == "/bar":
            return None
        found = children(mode, path)
        index = args[0]
        if 0 <= index < len(found):
            return GLib.Variant("((so))", ((name, found[index]),))
        return None
    if member == "GetChildren":
        if mode == "count" and path == "/bar":
            return None
        return GLib.Variant("(a(so))", ([(name, p) for p in children(mode, path)],))
    if member == "GetState":
        bits = (1 << STATE_ENABLED) | (1 << STATE_SENSITIVE) | (1 << STATE_SHOWING) | (1 << STATE_VISIBLE)
        return GLib.Variant("(au)", ([bits, 0],))
    if member == "GetInterfaces":
        return GLib.Variant("(as)", (["org.a11y.atspi.Accessible", "org.a11y.atspi.Action"],))
    if member == "GetIndexInParent":
        return GLib.Variant("(i)", (0,))
    if member == "GetAttributes":
        return GLib.Variant("(a{ss})", ({},))
    if member == "GetApplication":
        return GLib.Variant("((so))", ((name, ROOT),))
    if member == "GetName":
        return GLib.Variant("(s)", ("click",))
    if member == "GetKeyBinding":
        return GLib.Variant("(s)", ("<Control>q" if mode == "names" else "",))
    if member == "GetDescription":
        return GLib.Variant("(s)", ("",))
    if member == "DoAction":
        return GLib.Variant("(b)", (True,))
    return None


def main():
    title, mode = sys.argv[1], sys.argv[2]
    session = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    address = session.call_sync("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", None,
                                GLib.VariantType("(s)"), Gio.DBusCallFlags.NONE, 5000, None).unpack()[0]
    bus = Gio.DBusConnection.new_for_address_sync(
        address, Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION,
        None, None)
    name = bus.get_unique_name()

    def on_message(connection, message, incoming, *_):
        global calls
        if not incoming or message.get_message_type() != Gio.DBusMessageType.METHOD_CALL:
            return message
        if message.get_destination() != name:
            return message
        with lock:
            calls += 1
        body = message.get_body()
        args = body.unpack() if body is not None else ()
        try:
            value = answer(mode, name, message.get_path(), message.get_interface(), message.get_member(), args)
        except Exception:  # an answer this table cannot give is an error, as for any unknown call
            value = None
        if value is None:
            reply = message.new_method_error_literal("org.freedesktop.DBus.Error.Failed", "no such thing")
        else:
            reply = message.new_method_reply()
            reply.set_body(value)
        connection.send_message(reply, Gio.DBusSendMessageFlags.NONE)
        return None

    bus.add_filter(on_message)
    # The registry may ask the application about itself before it answers: the main loop runs.
    bus.call("org.a11y.atspi.Registry", ROOT, "org.a11y.atspi.Socket", "Embed",
             GLib.Variant("((so))", ((name, ROOT),)), GLib.VariantType("((so))"), Gio.DBusCallFlags.NONE, 5000, None,
             None, None)

    def report(*_):
        with lock:
            say("calls %d" % calls)
        return True

    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGUSR1, report)
    window = Gtk.Window(title=title)
    window.set_default_size(640, 400)
    window.connect("destroy", Gtk.main_quit)
    window.connect("map-event", lambda w, _: say("window %d" % w.get_window().get_xid()) and False)
    window.show_all()
    Gtk.main()


if __name__ == "__main__":
    main()
