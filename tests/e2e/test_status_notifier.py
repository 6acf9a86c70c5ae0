"""The tray of desktops that speak StatusNotifierItem (KDE Plasma, GNOME with the AppIndicator
extension, wlroots bars): a stand-in watcher on a private session bus takes the item."""

import os
import subprocess
import unittest

import dbus

from harness import Scenario, Timeout, default_settings, dominant_icon_colour, wait_for
from session_bus import SessionBus

ITEM = "org.kde.StatusNotifierItem"
MESKUDO = "org.tolvane.Meskudo1"


def pixmap_colours(pixmaps):
    """The opaque pixels of the largest image of an IconPixmap (ARGB32, network byte order)."""
    best = max(pixmaps, key=lambda p: int(p[0]) * int(p[1]), default=None)
    if best is None:
        return []
    data = bytes(best[2])
    return [(data[i + 1], data[i + 2], data[i + 3]) for i in range(0, len(data) - 3, 4) if data[i] >= 200]


class StatusNotifierTest(Scenario):
    def setUp(self):
        super().setUp()
        self.bus = SessionBus(self.procs, self.desktop)
        self.watcher_out = os.path.join(self.workdir, "watcher.out")
        with open(self.watcher_out, "wb") as out:
            self.procs.start(["/usr/bin/python3", os.path.join(os.path.dirname(__file__), "sni_watcher.py")],
                             env=self.desktop.env, stdout=out, stderr=subprocess.STDOUT)
        wait_for(lambda: "ready" in self.watcher_lines(), what="the stand-in watcher")
        self.conn = dbus.bus.BusConnection(self.bus.address)
        self.addCleanup(self.conn.close)

    def watcher_lines(self):
        with open(self.watcher_out, encoding="utf-8") as f:
            return f.read().splitlines()

    def item_properties(self, item):
        return item.GetAll(ITEM, dbus_interface=dbus.PROPERTIES_IFACE)

    def wait_item_state(self, item, state, colour):
        """Waits until the item's tooltip names the state and its icon is the state's colour."""
        seen = []

        def probe():
            props = self.item_properties(item)
            found = (str(props["ToolTip"][2]), dominant_icon_colour(pixmap_colours(props["IconPixmap"])))
            seen.append(found)
            return props if found == (state, colour) else None

        try:
            return wait_for(probe, what=f"the item to show {state} in {colour}", interval=0.3)
        except Timeout as error:
            raise Timeout(f"{error}; seen: {seen[-3:]}") from None

    def test_item_registers_shows_the_line_and_opens_the_menu(self):
        sim = self.start_sim("--state", "未通信")
        program = self.new_program()
        program.write_settings(default_settings(sim.address, Screen=0, Timer=100))
        program.start()

        registered = wait_for(lambda: [l for l in self.watcher_lines() if l.startswith("registered ")],
                              what="the item to register")
        self.assertEqual(len(registered), 1, registered)
        _, name, path = registered[0].split()
        item = self.conn.get_object(name, path)

        # Line down: a white disc, the state's name as the tooltip's title.
        props = self.wait_item_state(item, "未通信", "white")
        self.assertEqual(str(props["Title"]), "meskudo")
        self.assertEqual(str(props["Status"]), "Active")
        self.assertGreaterEqual(max(int(p[0]) for p in props["IconPixmap"]), 16)
        # It started in that tray: no window, and nothing in the XEmbed tray beside it.
        self.assertEqual(program.main_windows(), [])
        self.assertEqual(self.desktop.tray_icons(), [])
        self.save_screenshot("in-tray.png")

        # Line up, through the program's own bus interface: a yellow sun.
        meskudo = self.conn.get_object("org.tolvane.Meskudo", "/org/tolvane/Meskudo")
        meskudo.Connect(dbus_interface=MESKUDO)

        def check_until_up():
            try:
                meskudo.Check(dbus_interface=MESKUDO)
            except dbus.DBusException as error:
                if error.get_dbus_name() != "org.tolvane.Meskudo1.Error.Busy":
                    raise
            return meskudo.Get(MESKUDO, "Category", dbus_interface=dbus.PROPERTIES_IFACE) == 2

        wait_for(check_until_up, what="the line to come up", interval=0.5)
        self.wait_item_state(item, "通信中", "yellow")

        # Activate (a left click on the panel) and ContextMenu (a right click) open the tray menu.
        for method in ("Activate", "ContextMenu"):
            getattr(item, method)(dbus.Int32(400), dbus.Int32(300), dbus_interface=ITEM)
            menu = wait_for(program.popup_menu, what=f"the tray menu after {method}")
            self.assertGreater(menu.width, 50)
            self.save_screenshot(f"menu-{method}.png")
            self.desktop.key("Escape")
            wait_for(lambda: program.popup_menu() is None, what="the menu to close")

        # Its first item (画面表示) brings the window back; the item leaves the tray.
        item.Activate(dbus.Int32(400), dbus.Int32(300), dbus_interface=ITEM)
        wait_for(program.popup_menu, what="the tray menu")
        self.desktop.key("e")
        program.wait_main_window()
        wait_for(lambda: any(l.startswith("unregistered ") for l in self.watcher_lines()),
                 what="the item to unregister")


if __name__ == "__main__":
    unittest.main()
