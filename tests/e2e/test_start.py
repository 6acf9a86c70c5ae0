"""Starting the program: shown, or as an icon in the tray."""

import unittest

from harness import STATUS_PREFIX, Scenario, default_settings, dominant_icon_colour, icon_colours


class StartTest(Scenario):
    def test_start_shown(self):
        # The polling interval is far beyond the scenario, so every check seen is the start-up one.
        sim = self.start_sim("--state", "ダイヤル中")
        program = self.new_program()
        program.write_settings(default_settings(sim.address, Screen=1, Timer=100))
        program.start()

        window = program.wait_main_window(STATUS_PREFIX + "ダイヤル中")
        self.save_screenshot("shown.png")

        requests = sim.router_requests()
        self.assertEqual(len(requests), 1, requests)
        self.assertEqual((requests[0]["method"], requests[0]["target"], requests[0]["auth"], requests[0]["status"]),
                         ("GET", "/diag/line.cgi", "yes", "200"))
        # The window's icon is the state icon of a changing line (tan), no longer the program's own.
        self.assertEqual(dominant_icon_colour(self.desktop.window_icon(window.wid)), "tan")
        # Window and tray icon are never both there.
        self.assertEqual(program.tray_icons(), [])
        self.assertEqual(program.frame_position(window), (100, 100))
        with open(program.header_file, "rb") as f:
            self.assertTrue(f.read().startswith(b"HTTP/1.0 200 "))

    def test_start_in_tray(self):
        sim = self.start_sim("--state", "未通信")
        program = self.new_program()
        program.write_settings(default_settings(sim.address, Screen=0, Timer=100))
        program.start()

        # White is the state icon of a line that is down: the icon shows the first check's
        # result (the program's own icon, a sun, would be yellow).
        icon = program.wait_tray_icon_colour("white")
        shot = self.desktop.screenshot()
        shot.save_png(self.artifact_path("tray.png"))
        pixels = shot.pixels(icon.x, icon.y, icon.width, icon.height)
        self.assertGreaterEqual(len(set(pixels)), 3, "the icon's place shows a drawing, not a plain colour")
        self.assertGreaterEqual(icon_colours(pixels)["white"], 40)
        # The tray's own background beside the icon is not the icon's white.
        beside = shot.pixels(icon.x - 6, icon.y, 4, icon.height)
        self.assertEqual(icon_colours(beside)["white"], 0, beside[:4])

        requests = sim.router_requests()
        self.assertEqual([(r["method"], r["status"]) for r in requests], [("GET", "200")])
        # The start-up sequence is over (the check has come back into the icon): no window.
        self.assertEqual(program.main_windows(), [])
        self.assertEqual(len(self.desktop.tray_icons()), 1)


if __name__ == "__main__":
    unittest.main()
