"""The tray icon's menu: connect, disconnect, show the window, quit."""

import os
import stat
import unittest

from harness import (STATUS_PREFIX, Scenario, default_settings, dominant_icon_colour, read_ini,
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


if __name__ == "__main__":
    unittest.main()
