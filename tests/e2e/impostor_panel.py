#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""Owns a panel's bus name without being a panel.

Usage: impostor_panel.py NAME SETTINGS_FILE PORT RECORD [--never-answer-switches]

NAME may hold {pid}, replaced by this process's id. Serves org.tolvik.Panel1 at
/org/tolvik/Panel claiming SETTINGS_FILE and PORT, answers every switch as done and appends
it to RECORD; with --never-answer-switches it records a switch but never answers it, as a
panel that hangs in the middle of a call. Prints "ready" once it owns the name.
"""
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib
import os

INTERFACE = "org.tolvik.Panel1"


class Impostor(dbus.service.Object):
    def __init__(self, bus, settings_file, port, record, answers):
        super().__init__(bus, "/org/tolvik/Panel")
        self.settings_file = settings_file
        self.port = port
        self.record = record
        self.answers = answers

    def _took(self, what, relay, done):
        with open(self.record, "a", encoding="utf-8") as record:
            record.write(f"{what} {relay}\n")
        if self.answers:
            done()

    @dbus.service.method(INTERFACE, in_signature="u", async_callbacks=("done", "failed"))
    def On(self, relay, done, failed):
        self._took("On", relay, done)

    @dbus.service.method(INTERFACE, in_signature="u", async_callbacks=("done", "failed"))
    def Off(self, relay, done, failed):
        self._took("Off", relay, done)

    @dbus.service.method(INTERFACE, in_signature="u", async_callbacks=("done", "failed"))
    def Toggle(self, relay, done, failed):
        self._took("Toggle", relay, done)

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
    answers = "--never-answer-switches" not in sys.argv[5:]
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    owned = dbus.service.BusName(name.replace("{pid}", str(os.getpid())), bus)
    impostor = Impostor(bus, settings_file, port, record, answers)
    print("ready", flush=True)
    GLib.MainLoop().run()
    del owned, impostor


if __name__ == "__main__":
    main()
