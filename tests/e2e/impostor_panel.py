#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""Owns a panel's bus name without being a panel.

Usage: impostor_panel.py NAME SETTINGS_FILE PORT RECORD

NAME may hold {pid}, replaced by this process's id. Serves org.tolvik.Panel1 at
/org/tolvik/Panel claiming SETTINGS_FILE and PORT, answers every switch as done and appends
it to RECORD. Prints "ready" once it owns the name.
"""
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib
import os

INTERFACE = "org.tolvik.Panel1"


class Impostor(dbus.service.Object):
    def __init__(self, bus, settings_file, port, record):
        super().__init__(bus, "/org/tolvik/Panel")
        self.settings_file = settings_file
        self.port = port
        self.record = record

    def _took(self, what, relay):
        with open(self.record, "a", encoding="utf-8") as record:
            record.write(f"{what} {relay}\n")

    @dbus.service.method(INTERFACE, in_signature="u")
    def On(self, relay):
        self._took("On", relay)

    @dbus.service.method(INTERFACE, in_signature="u")
    def Off(self, relay):
        self._took("Off", relay)

    @dbus.service.method(INTERFACE, in_signature="u")
    def Toggle(self, relay):
        self._took("Toggle", relay)

    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature="s", out_signature="a{sv}")
    def GetAll(self, interface):
        return {
            "Relays": dbus.Byte(0),
            "LinkOpen": dbus.Boolean(True),
            "Port": dbus.String(self.port),
            "SettingsFile": dbus.String(self.settings_file),
            "RelayNames": dbus.Array([""] * 8, signature="s"),
        }


def main():
    name, settings_file, port, record = sys.argv[1:5]
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    owned = dbus.service.BusName(name.replace("{pid}", str(os.getpid())), bus)
    impostor = Impostor(bus, settings_file, port, record)
    print("ready", flush=True)
    GLib.MainLoop().run()
    del owned, impostor


if __name__ == "__main__":
    main()
