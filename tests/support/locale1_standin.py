#!/usr/bin/python3
# A stand-in for systemd-localed on a private system bus, for the tests: the
# one thing mutter reads of it, the X11 keyboard layout (org.freedesktop.
# locale1's X11Layout), set to the layout named as the argument. mutter takes
# its layout from there and from nowhere else when no GNOME Shell runs.
import sys

from gi.repository import Gio, GLib

INTERFACE = """
<node>
  <interface name="org.freedesktop.locale1">
    <property name="X11Layout" type="s" access="read"/>
    <property name="X11Model" type="s" access="read"/>
    <property name="X11Variant" type="s" access="read"/>
    <property name="X11Options" type="s" access="read"/>
  </interface>
</node>
"""
VALUES = {"X11Layout": sys.argv[1], "X11Model": "pc105", "X11Variant": "", "X11Options": ""}


def get_property(connection, sender, path, interface, name):
    return GLib.Variant("s", VALUES[name])


def on_bus(connection, name):
    info = Gio.DBusNodeInfo.new_for_xml(INTERFACE).interfaces[0]
    connection.register_object("/org/freedesktop/locale1", info, None, get_property, None)


def on_name(connection, name):
    print("ready", flush=True)


Gio.bus_own_name(Gio.BusType.SYSTEM, "org.freedesktop.locale1", Gio.BusNameOwnerFlags.NONE,
                 on_bus, on_name, lambda *args: sys.exit("cannot own org.freedesktop.locale1"))
GLib.MainLoop().run()
