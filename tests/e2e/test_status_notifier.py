"""The tray of desktops that speak StatusNotifierItem (KDE Plasma, GNOME with the AppIndicator
extension, wlroots bars): a stand-in watcher on a private session bus takes the item."""

import os
import re
import subprocess
import time
import unittest

import dbus

from harness import Scenario, Timeout, default_settings, dominant_icon_colour, wait_for
from session_bus import SessionBus

ITEM = "org.kde.StatusNotifierItem"
DBUSMENU = "com.canonical.dbusmenu"
MESKUDO = "org.tolvane.Meskudo1"


def pixmap_colours(pixmaps):
    """The opaque pixels of the largest image of an IconPixmap (ARGB32, network byte order)."""
    best = max(pixmaps, key=lambda p: int(p[0]) * int(p[1]), default=None)
    if best is None:
        return []
    data = bytes(best[2])
    return [(data[i + 1], data[i + 2], data[i + 3]) for i in range(0, len(data) - 3, 4) if data[i] >= 200]


def menu_labels(layout):
    """The labels of a dbusmenu layout's entries ("-" for a separator), with their enabled state."""
    entries = []
    for child in layout[2]:
        props = child[1]
        if props.get("type") == "separator":
            entries.append(("-", True))
        else:
            entries.append((str(props["label"]), bool(props.get("enabled", True))))
    return entries


class StatusNotifierTest(Scenario):
    def setUp(self):
        super().setUp()
        self.bus = SessionBus(self.procs, self.desktop)
        self.watcher_out = os.path.join(self.workdir, "watcher.out")
        self.watcher = None
        self.start_watcher()
        self.conn = dbus.bus.BusConnection(self.bus.address)
        self.addCleanup(self.conn.close)

    def start_watcher(self):
        with open(self.watcher_out, "wb") as out:
            self.watcher = self.procs.start(
                ["/usr/bin/python3", os.path.join(os.path.dirname(__file__), "sni_watcher.py")],
                env=self.desktop.env, stdout=out, stderr=subprocess.STDOUT)
        wait_for(lambda: "ready" in self.watcher_lines(), what="the stand-in watcher")

    def stop_watcher(self):
        self.procs.stop(self.watcher)

    def watcher_lines(self):
        with open(self.watcher_out, encoding="utf-8") as f:
            return f.read().splitlines()

    def registered_item(self):
        registered = wait_for(lambda: [l for l in self.watcher_lines() if l.startswith("registered ")],
                              what="the item to register")
        self.assertEqual(len(registered), 1, registered)
        _, name, path = registered[0].split()
        return self.conn.get_object(name, path)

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

        item = self.registered_item()
        name = item.bus_name

        # Line down: a white disc, the state's name as the tooltip's title, at the sizes trays
        # draw (22 and 24 among them).
        props = self.wait_item_state(item, "未通信", "white")
        self.assertEqual(str(props["Title"]), "meskudo")
        self.assertEqual(str(props["Status"]), "Active")
        self.assertEqual(sorted(int(p[0]) for p in props["IconPixmap"]), [16, 22, 24, 32, 48])
        # The item is a menu, and the tray gets that menu to open at the icon.
        self.assertTrue(bool(props["ItemIsMenu"]))
        self.assertEqual(str(props["Menu"]), "/Menu")
        menu = self.conn.get_object(name, "/Menu")
        _, layout = menu.GetLayout(0, -1, dbus.Array([], signature="s"), dbus_interface=DBUSMENU)
        self.assertEqual(menu_labels(layout),
                         [("画面表示(_E)", True), ("-", True), ("接続(_C)", True), ("切断(_D)", False),
                          ("-", True), ("ﾍﾙﾌﾟ(_P)", True), ("ﾊﾞｰｼﾞｮﾝ情報(_A)", True), ("終了(_X)", True)])
        # It started in that tray: no window, and nothing in the XEmbed tray beside it.
        self.assertEqual(program.main_windows(), [])
        self.assertEqual(self.desktop.tray_icons(), [])
        self.save_screenshot("in-tray.png")

        # The checks that find the line as it was tell the tray nothing new.
        signals = os.path.join(self.workdir, "item-signals.txt")
        with open(signals, "wb") as out:
            self.procs.start(["dbus-monitor", "--session", f"type='signal',sender='{name}'"], env=self.desktop.env,
                             stdout=out, stderr=subprocess.STDOUT)
        time.sleep(1)
        meskudo = self.conn.get_object("org.tolvane.Meskudo", "/org/tolvane/Meskudo")

        def check_when_free():
            # The router has the request before the program has its answer: a check asked for
            # meanwhile is refused as busy, and asked again.
            try:
                meskudo.Check(dbus_interface=MESKUDO)
                return True
            except dbus.DBusException as error:
                if error.get_dbus_name() != "org.tolvane.Meskudo1.Error.Busy":
                    raise
                return False

        for _ in range(3):
            checks = len(sim.router_requests())
            wait_for(check_when_free, what="a check accepted", interval=0.1)
            wait_for(lambda: len(sim.router_requests()) > checks, what="a check")
        time.sleep(0.5)
        with open(signals, encoding="utf-8", errors="replace") as f:
            told = re.findall(r"member=(New\w+)", f.read())
        self.assertEqual(told, [], "signals for checks that changed nothing")

        # Line up, chosen from the menu the tray shows (接続): a yellow sun, and the menu
        # follows the line (接続 off, 切断 on).
        menu.Event(3, "clicked", dbus.Int32(0, variant_level=1), dbus.UInt32(0), dbus_interface=DBUSMENU)
        wait_for(lambda: [r for r in sim.router_requests() if r["method"] == "POST"], what="the connect request")

        def check_until_up():
            try:
                meskudo.Check(dbus_interface=MESKUDO)
            except dbus.DBusException as error:
                if error.get_dbus_name() != "org.tolvane.Meskudo1.Error.Busy":
                    raise
            return meskudo.Get(MESKUDO, "Category", dbus_interface=dbus.PROPERTIES_IFACE) == 2

        wait_for(check_until_up, what="the line to come up", interval=0.5)
        self.wait_item_state(item, "通信中", "yellow")
        _, layout = menu.GetLayout(0, -1, dbus.Array([], signature="s"), dbus_interface=DBUSMENU)
        self.assertEqual(menu_labels(layout)[2:4], [("接続(_C)", False), ("切断(_D)", True)])
        with open(signals, encoding="utf-8", errors="replace") as f:
            told = re.findall(r"member=(New\w+)", f.read())
        self.assertEqual(sorted(set(told)), ["NewIcon", "NewToolTip"])

        # Trays that ask the item instead of showing its menu: Activate (a left click on the
        # panel) and ContextMenu (a right click) open the tray menu at the pointer.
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


    def test_icon_follows_the_tray_that_comes_and_goes(self):
        # On X with the XEmbed tray: the program starts while no StatusNotifierItem tray is there.
        self.stop_watcher()
        sim = self.start_sim("--state", "未通信")
        program = self.new_program()
        program.write_settings(default_settings(sim.address, Screen=0, Timer=100))
        program.start()
        program.wait_tray_icon_colour("white")

        # A StatusNotifierItem tray comes: the icon moves there, out of the XEmbed tray.
        self.start_watcher()
        item = self.registered_item()
        self.wait_item_state(item, "未通信", "white")
        wait_for(lambda: program.tray_icons() == [], what="the icon to leave the XEmbed tray")
        self.assertEqual(program.main_windows(), [])

        # It goes: after a moment the icon is back in the XEmbed tray; the window stays hidden.
        self.stop_watcher()
        program.wait_tray_icon_colour("white")
        self.assertEqual(program.main_windows(), [])
        program.choose_from_tray_menu("x", button=3)
        self.assertEqual(program.wait_exit(), 0)


if __name__ == "__main__":
    unittest.main()
