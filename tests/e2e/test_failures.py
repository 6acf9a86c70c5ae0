"""A router that cannot be reached, and one that refuses the credentials.

The message label's texts ("チェックに失敗しました。", "HTTP GET Failure （失敗しました。）") cannot
be read from outside the program without reading pixels as text; each scenario keeps a
screenshot that shows them and checks what the X server and the files tell.
"""

import unittest

from harness import (STATUS_PREFIX, Scenario, default_settings, dominant_icon_colour, free_closed_port,
                     wait_for)


class FailuresTest(Scenario):
    def wait_white_window_icon(self, window):
        return wait_for(lambda: dominant_icon_colour(self.desktop.window_icon(window.wid)) == "white",
                        what="the white state icon on the window")

    def test_router_down_shown(self):
        program = self.new_program()
        program.write_settings(default_settings(f"127.0.0.1:{free_closed_port()}", Screen=1, Timer=100))
        program.start()
        window = program.wait_main_window()
        self.wait_white_window_icon(window)
        self.save_screenshot("router-down-shown.png")
        # No check has succeeded: the caption still has no state after it.
        self.assertEqual(self.desktop.window_name(window.wid), STATUS_PREFIX)
        self.assertEqual(program.tray_icons(), [])

    def test_router_down_in_tray(self):
        program = self.new_program()
        program.write_settings(default_settings(f"127.0.0.1:{free_closed_port()}", Screen=0, Timer=1))
        program.start()
        # The icon shows the white state icon once the start-up check has failed, as it would
        # had it been added after that check; not the program's own sun, which looks like "up".
        program.wait_tray_icon_colour("white")
        self.save_screenshot("router-down-tray.png")
        self.assertEqual(program.main_windows(), [])

    def test_router_answers_401_shown(self):
        sim = self.start_sim("--status", "401")
        program = self.new_program()
        program.write_settings(default_settings(sim.address, Screen=1, Timer=1))
        program.start()
        window = program.wait_main_window()
        self.wait_white_window_icon(window)
        # Polling goes on after a failure: more checks come, each refused.
        wait_for(lambda: len(sim.router_requests()) >= 2, what="a second check")
        self.save_screenshot("router-401-shown.png")
        for request in sim.router_requests():
            self.assertEqual((request["method"], request["status"]), ("GET", "401"), request)
        self.assertEqual(self.desktop.window_name(window.wid), STATUS_PREFIX)
        with open(program.header_file, "rb") as f:
            self.assertTrue(f.read().startswith(b"HTTP/1.0 401 "))

    def test_wrong_password_in_tray(self):
        sim = self.start_sim("--state", "通信中")
        program = self.new_program()
        program.write_settings(default_settings(sim.address, Screen=0, Timer=1, Password="not-the-password"))
        program.start()
        program.wait_tray_icon_colour("white")
        wait_for(lambda: len(sim.router_requests()) >= 2, what="a second check")
        for request in sim.router_requests():
            self.assertEqual((request["auth"], request["status"]), ("no", "401"), request)
        self.assertEqual(program.main_windows(), [])
        # The window, once shown, has the white icon and no state in its caption.
        program.choose_from_tray_menu("e")
        window = program.wait_main_window(STATUS_PREFIX)
        self.assertEqual(dominant_icon_colour(self.desktop.window_icon(window.wid)), "white")
        self.save_screenshot("wrong-password-window.png")


if __name__ == "__main__":
    unittest.main()
