#!/usr/bin/python3
# Input for a headless mutter, for the tests: one RemoteDesktop session,
# kept for as long as this process runs (mutter ends a session with the
# D-Bus connection that made it), with a ScreenCast stream of the monitor,
# without which mutter takes no absolute pointer motion.
#
# Reads commands from the FIFO named as its argument, one batch a line,
# commands split by ";", and answers each line with "ok" on standard output
# once mutter has had all of it:
#   key CODE 1|0      an evdev key code pressed or released
#   move X Y          the pointer to (X, Y) on the monitor
#   button CODE 1|0   an evdev button (272 is the left one)
# Writes "ready" first, once the session has started.
import sys

from gi.repository import Gio, GLib

RD = "org.gnome.Mutter.RemoteDesktop"
SC = "org.gnome.Mutter.ScreenCast"
LEFT_SHIFT = 42

bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)


def call(name, path, interface, method, args=None, reply=None):
    return bus.call_sync(name, path, interface, method, args,
                         GLib.VariantType(reply) if reply else None,
                         Gio.DBusCallFlags.NONE, -1, None)


def notify(method, args):
    # Sent without waiting for the answer, so a batch reaches mutter back to
    # back; the connection keeps the order.
    bus.call(RD, session, RD + ".Session", method, args, None, Gio.DBusCallFlags.NONE, -1,
             None, None, None)


session = call(RD, "/org/gnome/Mutter/RemoteDesktop", RD, "CreateSession",
               reply="(o)").unpack()[0]
session_id = call(RD, session, "org.freedesktop.DBus.Properties", "Get",
                  GLib.Variant("(ss)", (RD + ".Session", "SessionId")),
                  "(v)").unpack()[0]
cast = call(SC, "/org/gnome/Mutter/ScreenCast", SC, "CreateSession",
            GLib.Variant("(a{sv})", ({"remote-desktop-session-id":
                                      GLib.Variant("s", session_id)},)),
            "(o)").unpack()[0]
stream = call(SC, cast, SC + ".Session", "RecordMonitor",
              GLib.Variant("(sa{sv})", ("", {})), "(o)").unpack()[0]
call(RD, session, RD + ".Session", "Start")
# mutter drops the first keyboard event of a session: let that be a Shift.
for pressed in (True, False):
    call(RD, session, RD + ".Session", "NotifyKeyboardKeycode",
         GLib.Variant("(ub)", (LEFT_SHIFT, pressed)))
print("ready", flush=True)

for line in open(sys.argv[1]):
    for command in filter(None, (part.split() for part in line.split(";"))):
        if command[0] == "key":
            notify("NotifyKeyboardKeycode",
                   GLib.Variant("(ub)", (int(command[1]), command[2] == "1")))
        elif command[0] == "move":
            notify("NotifyPointerMotionAbsolute",
                   GLib.Variant("(sdd)", (stream, float(command[1]), float(command[2]))))
        elif command[0] == "button":
            notify("NotifyPointerButton",
                   GLib.Variant("(ib)", (int(command[1]), command[2] == "1")))
        else:
            sys.exit("unknown command: " + line)
    # A call that waits for its answer: mutter has had every one before it.
    call(RD, "/org/gnome/Mutter/RemoteDesktop", "org.freedesktop.DBus.Peer", "Ping")
    print("ok", flush=True)
