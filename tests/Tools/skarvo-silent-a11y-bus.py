#!/usr/bin/python3
# An accessibility bus that accepts connections and never answers, and (with --announce) a
# session bus service that points to it, for the tests that such a bus holds nothing up.
#
#   skarvo-silent-a11y-bus.py SOCKET [--announce]
#
# Listens on the Unix socket SOCKET, accepting every connection and reading nothing. With
# --announce it also owns org.a11y.Bus on the session bus of the environment, answering
# GetAddress with the silent socket and IsEnabled with true. Prints "ready ADDRESS" once both
# are in place.
import os
import socket
import sys
import threading

from gi.repository import Gio, GLib

INTERFACES = """
<node>
  <interface name="org.a11y.Bus"><method name="GetAddress"><arg type="s" direction="out"/></method></interface>
  <interface name="org.a11y.Status">
    <property name="IsEnabled" type="b" access="readwrite"/>
    <property name="ScreenReaderEnabled" type="b" access="readwrite"/>
  </interface>
</node>
"""


def main():
    path = sys.argv[1]
    address = "unix:path=" + path
    try:
        os.unlink(path)
    except FileNotFoundError:
        pass
    listener = socket.socket(socket.AF_UNIX)
    listener.bind(path)
    listener.listen(64)
    held = []

    def accept():
        while True:
            connection, _ = listener.accept()
            held.append(connection)

    threading.Thread(target=accept, daemon=True).start()
    if "--announce" not in sys.argv:
        print("ready " + address, flush=True)
        threading.Event().wait()
        return
    loop = GLib.MainLoop()

    def on_call(connection, sender, obj, interface, method, parameters, invocation):
        invocation.return_value(GLib.Variant("(s)", (address,)))

    def on_get(connection, sender, obj, interface, name):
        return GLib.Variant("b", True)

    def on_bus(connection, name):
        node = Gio.DBusNodeInfo.new_for_xml(INTERFACES)
        for interface in node.interfaces:
            connection.register_object("/org/a11y/bus", interface, on_call, on_get, None)

    def on_name(connection, name):
        print("ready " + address, flush=True)

    Gio.bus_own_name(Gio.BusType.SESSION, "org.a11y.Bus", Gio.BusNameOwnerFlags.NONE, on_bus, on_name, None)
    loop.run()


if __name__ == "__main__":
    main()
