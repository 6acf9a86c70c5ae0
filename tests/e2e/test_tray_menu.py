"""The tray icon's menu: connect, disconnect, show the window, quit; on icewm's XEmbed tray
under X, and on waybar's StatusNotifierItem tray under Wayland (headless sway)."""

import os
import stat
import unittest

from harness import (STATUS_PREFIX, Scenario, WaylandScenario, default_settings, dominant_icon_colour, read_ini,
                     wait_for)


def after(records, index, **fields):
    """The first record past position index whose fields match, with its position."""
    for i, record in enumerate(records[index + 1:], start=index + 1):
        if all(record.get(k) == v for k, v in fields.items()):
            return i, record
    return None


class TrayMenuTest(Scenario):
    def test_connect_and_disconnect_from_tray(self):
        # One check a second; the simulated line takes a step every 0.3 seconds.
        sim = self.start_sim("--state", "未通信", "--step-seconds", "0.3")
        program = self.new_program()
        program.write_settings(default_settings(sim.address, Screen=0, Timer=1))
        program.start()
        program.wait_tray_icon_colour("white")

        # 接続 with its accelerator, from the menu of a right click on the icon.
        program.choose_from_tray_menu("c", button=3)
        post = wait_for(lambda: after(sim.router_requests(), -1, method="POST"), what="the connect request")
        self.assertEqual((post[1]["target"], post[1]["auth"], post[1]["status"]), ("/diag/line.cgi", "yes", "200"))
        # The simulator walks its line up only for the connect form; the checks that follow see it.
        wait_for(lambda: after(sim.router_requests(), post[0], method="GET", state="4", status="200"),
                 what="a check that finds the line up")
        program.wait_tray_icon_colour("yellow")
        self.save_screenshot("connected-tray.png")
        self.assertFalse(os.path.exists(os.path.join(program.dir, "http1.tmp")),
                         "the request body file is removed after a successful post")

        # 画面表示 from the menu of a left click: the window comes back with the state, the icon goes.
        program.choose_from_tray_menu("e", button=1)
        window = program.wait_main_window(STATUS_PREFIX + "通信中")
        self.assertEqual(dominant_icon_colour(self.desktop.window_icon(window.wid)), "yellow")
        wait_for(lambda: program.tray_icons() == [], what="the tray icon to go")
        self.save_screenshot("connected-window.png")

        # Back to the tray with ﾀｽｸﾄﾚｲ of the 表示 menu, then 切断 from the tray menu.
        program.menu_command(window, "v", "t")
        program.wait_tray_icon_colour("yellow")
        wait_for(lambda: program.main_windows() == [], what="the window to go")
        count = len(sim.router_requests())
        program.choose_from_tray_menu("d", button=1)
        post = wait_for(lambda: after(sim.router_requests(), count - 1, method="POST"),
                        what="the disconnect request")
        self.assertEqual((post[1]["auth"], post[1]["status"]), ("yes", "200"))
        wait_for(lambda: after(sim.router_requests(), post[0], method="GET", state="6", status="200"),
                 what="a check that finds the line down")
        program.wait_tray_icon_colour("white")

        program.choose_from_tray_menu("e", button=3)
        window = program.wait_main_window(STATUS_PREFIX + "未通信")
        self.assertEqual(dominant_icon_colour(self.desktop.window_icon(window.wid)), "white")

    def test_quit_from_tray(self):
        sim = self.start_sim("--state", "未通信")
        program = self.new_program()
        # A password in plain text, as an older version of the program wrote it.
        program.write_settings(default_settings(sim.address, Screen=0, Timer=100, Password="password"))
        program.start()
        program.wait_tray_icon_colour("white")
        self.assertEqual([(r["auth"], r["status"]) for r in sim.router_requests()], [("yes", "200")])

        program.choose_from_tray_menu("x", button=3)
        self.assertEqual(program.wait_exit(), 0)
        wait_for(lambda: self.desktop.tray_icons() == [], what="the tray icon to go")

        settings = program.settings()
        saved = settings["Settings"]
        self.assertTrue(saved["Password"].startswith("sodium:v1:"), saved["Password"])
        with open(program.ini, "rb") as f:
            self.assertNotIn(b"password", f.read().lower().replace(b"password=", b""), "no password in clear")
        self.assertEqual({k: v for k, v in saved.items() if k != "Password"},
                         {"Top": "100", "Left": "100", "Height": "342", "Width": "506", "UserID": "root",
                          "IP": sim.address, "Timer": "100", "Screen": "0", "NomalScreenSize": "1",
                          "NotifyStateChange": "0"})
        for bar in ("ToolBar1", "ToolBar2"):
            self.assertEqual(settings[bar]["Floating"], "0")
            self.assertEqual(set(settings[bar]), {"Floating", "Width", "Height", "Left", "Top"})
        key_dir = os.path.join(self.desktop.env["XDG_CONFIG_HOME"], "tolvane")
        self.assertEqual(stat.S_IMODE(os.stat(key_dir).st_mode), 0o700)
        keys = os.listdir(key_dir)
        self.assertEqual(len(keys), 1, keys)
        self.assertEqual(stat.S_IMODE(os.stat(os.path.join(key_dir, keys[0])).st_mode), 0o600)

        # The next start opens the protected password: the router accepts its credentials.
        first_value = saved["Password"]
        program.start()
        wait_for(lambda: len(sim.router_requests()) == 2, what="the second run's check")
        self.assertEqual((sim.router_requests()[1]["auth"], sim.router_requests()[1]["status"]), ("yes", "200"))
        program.wait_tray_icon_colour("white")
        program.choose_from_tray_menu("x", button=1)
        self.assertEqual(program.wait_exit(), 0)
        again = read_ini(program.ini)["Settings"]["Password"]
        self.assertTrue(again.startswith("sodium:v1:"))
        self.assertNotEqual(again, first_value, "every save uses a fresh nonce")


class WaybarTrayMenuTest(WaylandScenario):
    """Real clicks on the icon in waybar's tray: the bar opens the program's menu at the icon
    for either button, and its entries run the program's commands."""

    def bar_icon_colour(self, shot):
        width = self.desktop.WIDTH
        return dominant_icon_colour(shot.pixels(width - 60, 0, 60, self.desktop.BAR_HEIGHT), minimum=30)

    def wait_bar_icon(self, colour):
        seen = []

        def probe():
            found = self.bar_icon_colour(self.desktop.screenshot())
            seen.append(found)
            return found == colour

        wait_for(probe, interval=0.3, what=f"a {colour} icon in the bar (seen {seen[-3:]})")

    def icon_place(self, shot):
        """The centre of the icon in the bar: its state-coloured pixels."""
        width = self.desktop.WIDTH
        points = [(x, y) for y in range(self.desktop.BAR_HEIGHT) for x in range(width - 60, width)
                  if dominant_icon_colour([shot.pixel(x, y)], minimum=1)]
        return (sum(p[0] for p in points) // len(points), sum(p[1] for p in points) // len(points))

    def menu_box(self, shot):
        """left, top, right, bottom of the menu the bar opened (its white face), or None."""
        xs, ys = [], []
        for y in range(0, 320, 2):
            for x in range(600, self.desktop.WIDTH - 40, 2):
                if shot.pixel(x, y) == (255, 255, 255):
                    xs.append(x)
                    ys.append(y)
        if len(xs) < 500:
            return None
        return min(xs), min(ys), max(xs), max(ys)

    def choose(self, button, entry_offset, name):
        """Clicks the icon with button, waits for the menu and clicks the entry entry_offset
        pixels below its top, all with one pointer: a pointer that goes while a menu is open
        leaves the bar waiting for a click that never reaches the menu."""
        x, y = self.icon_place(self.desktop.screenshot())
        pointer = self.desktop.pointer(f"{x},{y},{button}", "wait")
        self.addCleanup(lambda: pointer.poll() is None and pointer.kill())
        wait_for(lambda: pointer.stdout.readline().startswith(b"waiting"), what="the click")
        box = wait_for(lambda: self.menu_box(self.desktop.screenshot()), what=f"the menu after a {button} click")
        self.save_screenshot(name)
        # Opened at the icon as a menu, not as a window of the program's own.
        left, top, right, bottom = box
        self.assertGreater(bottom - top, 120, box)
        self.assertLess(top, 60, f"the menu opens at the icon: {box}")
        self.assertEqual(self.desktop.windows(self.program.pid), [])
        pointer.stdin.write(f"{left + 100},{top + entry_offset} {left + 60},{top + entry_offset},left\n".encode())
        pointer.stdin.flush()
        self.assertEqual(pointer.wait(30), 0, pointer.stdout.read())

    def test_both_buttons_open_the_menu_at_the_icon(self):
        sim = self.start_sim("--state", "未通信", "--step-seconds", "0.3")
        program = self.program = self.new_program()
        program.write_settings(default_settings(sim.address, Screen=0, Timer=1))
        program.start()
        self.wait_bar_icon("white")
        self.assertEqual(self.desktop.windows(program.pid), [], "started in the tray: no window")

        # 接続 from the menu of a left click: the line comes up.
        self.choose("left", ENTRY_CONNECT, "waybar-menu-connect.png")
        wait_for(lambda: [r for r in sim.router_requests() if r["method"] == "POST"], what="the connect request")
        self.wait_bar_icon("yellow")
        self.save_screenshot("waybar-connected.png")

        # Right button: the same menu; 画面表示 brings the window back and the icon leaves.
        self.choose("right", ENTRY_SHOW, "waybar-menu-right.png")
        wait_for(lambda: ("org.tolvane.Meskudo", STATUS_PREFIX + "通信中") in self.desktop.windows(program.pid),
                 what="the window")
        wait_for(lambda: self.bar_icon_colour(self.desktop.screenshot()) is None, what="the icon to leave")
        self.save_screenshot("waybar-window.png")


# Rows of the menu as waybar's GTK draws it, in pixels below the top of its face.
ENTRY_SHOW = 18
ENTRY_CONNECT = 46


if __name__ == "__main__":
    unittest.main()
