#!/usr/bin/python3
"""A stand-in for the desktop's tray on the session bus: a StatusNotifierItem
watcher with a host, as a panel offers them.

Owns org.kde.StatusNotifierWatcher. When an item registers, it reads the
item's properties and its menu (com.canonical.dbusmenu, as a panel does to
draw it) and appends one JSON line to the log file given as its only argument:
{"id", "status", "title", "icon", "menu": [{"label", "enabled", "toggle",
"state", "shortcut"}...]}, the menu's items in order. Writes "ready" to
standard output once it owns the name. Each line "click N" on standard input
chooses the menu's item N (from 0) as a panel does when the person clicks it,
then logs the menu again; a line "show" opens the menu as a panel does when
the person clicks the icon (AboutToShow, then the event "opened") and logs
it as it is then.
"""
import json
import os
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

NAME = "org.kde.StatusNotifierWatcher"
PATH = "/StatusNotifierWatcher"
ITEM = "org.kde.StatusNotifierItem"
MENU = "com.canonical.dbusmenu"


def plain(value):
    if isinstance(value, dbus.Boolean):
        return bool(value)
    if isinstance(value, (dbus.Int32, dbus.UInt32, dbus.Int64, dbus.Byte)):
        return int(value)
    if isinstance(value, dbus.String):
        return str(value)
    if isinstance(value, dbus.Array):
        return [plain(v) for v in value]
    return value


class Watcher(dbus.service.Object):
    def __init__(self, bus, log_path):
        super().__init__(bus, PATH)
        self.bus = bus
        self.log_path = log_path
        self.items = []
        self.menu = None  # (bus name, path, [item ids])

    @dbus.service.method(NAME, in_signature="s", out_signature="", sender_keyword="sender")
    def RegisterStatusNotifierItem(self, service, sender=None):
        path = service if service.startswith("/") else "/StatusNotifierItem"
        name = sender if service.startswith("/") else service
        self.items.append(name + path)
        self.StatusNotifierItemRegistered(name + path)
        GLib.timeout_add(100, self.read_item, name, path)

    @dbus.service.method(NAME, in_signature="s", out_signature="")
    def RegisterStatusNotifierHost(self, service):
        pass

    @dbus.service.signal(NAME, signature="s")
    def StatusNotifierItemRegistered(self, service):
        pass

    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature="ss", out_signature="v")
    def Get(self, interface, prop):
        return self.GetAll(interface)[prop]

    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature="s", out_signature="a{sv}")
    def GetAll(self, interface):
        return {
            "RegisteredStatusNotifierItems": dbus.Array(self.items, signature="s"),
            "IsStatusNotifierHostRegistered": True,
            "ProtocolVersion": dbus.Int32(0),
        }

    def read_item(self, name, path):
        props = self.bus.get_object(name, path).GetAll(ITEM, dbus_interface=dbus.PROPERTIES_IFACE)
        self.menu = (name, str(props.get("Menu", "")), [])
        self.log_menu(props)
        return False

    def log_menu(self, props=None):
        name, menu_path, _ = self.menu
        if props is None:
            props = self.last_props
        self.last_props = props
        menu = self.bus.get_object(name, menu_path)
        _, layout = menu.GetLayout(0, -1, dbus.Array([], signature="s"), dbus_interface=MENU)
        items, ids = [], []
        for child in layout[2]:
            child_id, child_props = int(child[0]), child[1]
            ids.append(child_id)
            items.append({
                "label": plain(child_props.get("label", "")),
                "enabled": plain(child_props.get("enabled", True)),
                "toggle": plain(child_props.get("toggle-type", "")),
                "state": plain(child_props.get("toggle-state", -1)),
                "shortcut": plain(child_props.get("shortcut", [])),
            })
        self.menu = (name, menu_path, ids)
        record = {
            "id": plain(props.get("Id", "")),
            "status": plain(props.get("Status", "")),
            "title": plain(props.get("Title", "")),
            "icon": plain(props.get("IconName", "")),
            "menu": items,
        }
        with open(self.log_path, "a", encoding="utf-8") as log:
            log.write(json.dumps(record) + "\n")

    def open_menu(self):
        name, menu_path, _ = self.menu
        menu = self.bus.get_object(name, menu_path)
        menu.AboutToShow(dbus.Int32(0), dbus_interface=MENU)
        menu.Event(dbus.Int32(0), "opened", dbus.Int32(0, variant_level=1), dbus.UInt32(0), dbus_interface=MENU)
        self.log_menu()

    def click(self, index):
        name, menu_path, ids = self.menu
        menu = self.bus.get_object(name, menu_path)
        menu.Event(dbus.Int32(ids[index]), "clicked", dbus.Int32(0, variant_level=1), dbus.UInt32(0),
                   dbus_interface=MENU)
        GLib.timeout_add(100, lambda: self.log_menu() or False)


def main():
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    name = dbus.service.BusName(NAME, bus, do_not_queue=True)
    watcher = Watcher(bus, sys.argv[1])

    def on_input(channel, condition):
        # Unbuffered: several lines may arrive in one read.
        data = os.read(sys.stdin.fileno(), 4096)
        if not data:
            sys.exit(0)
        for line in data.decode().splitlines():
            words = line.split()
            if words == ["show"] and watcher.menu:
                watcher.open_menu()
            if len(words) == 2 and words[0] == "click" and watcher.menu:
                try:
                    watcher.click(int(words[1]))
                except dbus.exceptions.DBusException as error:
                    # A panel shows a refused click as nothing happening.
                    print("click %s refused: %s" % (words[1], error.get_dbus_name()), file=sys.stderr)
        return True

    GLib.io_add_watch(sys.stdin, GLib.IO_IN | GLib.IO_HUP, on_input)
    print("ready", flush=True)
    GLib.MainLoop().run()
    del name


if __name__ == "__main__":
    main()
