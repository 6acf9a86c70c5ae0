"""A stand-in NetworkManager for the tests: it owns org.freedesktop.NetworkManager on the bus it
is given (a private one), offers the Connectivity property and announces its changes through
org.freedesktop.DBus.Properties.PropertiesChanged, as NetworkManager does. Reads commands on
standard input: "set N" changes the property, "quit" leaves the bus. Prints "ready" once it
owns the name."""

import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

NAME = "org.freedesktop.NetworkManager"
PATH = "/org/freedesktop/NetworkManager"
PROPS = "org.freedesktop.DBus.Properties"


class NetworkManager(dbus.service.Object):
    def __init__(self, bus, connectivity):
        super().__init__(bus, PATH)
        self.connectivity = connectivity

    @dbus.service.method(PROPS, in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        if interface != NAME or name != "Connectivity":
            raise dbus.exceptions.DBusException("no such property", name="org.freedesktop.DBus.Error.UnknownProperty")
        return dbus.UInt32(self.connectivity)

    @dbus.service.method(PROPS, in_signature="s", out_signature="a{sv}")
    def GetAll(self, interface):
        return {"Connectivity": dbus.UInt32(self.connectivity)} if interface == NAME else {}

    @dbus.service.signal(PROPS, signature="sa{sv}as")
    def PropertiesChanged(self, interface, changed, invalidated):
        pass

    def set(self, value):
        self.connectivity = value
        self.PropertiesChanged(NAME, {"Connectivity": dbus.UInt32(value)}, [])


def main():
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    manager = NetworkManager(bus, int(sys.argv[1]) if len(sys.argv) > 1 else 4)
    name = dbus.service.BusName(NAME, bus)
    loop = GLib.MainLoop()

    def command(source, condition):
        line = sys.stdin.readline()
        words = line.split()
        if not line or words == ["quit"]:
            loop.quit()
            return False
        if len(words) == 2 and words[0] == "set":
            manager.set(int(words[1]))
            print("set", words[1], flush=True)
        return True

    GLib.io_add_watch(sys.stdin, GLib.IO_IN | GLib.IO_HUP, command)
    print("ready", flush=True)
    loop.run()
    del name


if __name__ == "__main__":
    main()
