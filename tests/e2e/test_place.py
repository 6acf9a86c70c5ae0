"""The window's place in the settings file is the frame's outer corner on every path, so that
it stays where it is run after run, whatever way the window came on screen and went."""

import unittest

from harness import STATUS_PREFIX, Scenario, default_settings, wait_for


class PlaceTest(Scenario):
    def saved_place(self, program):
        saved = program.settings()["Settings"]
        return int(saved["Left"]), int(saved["Top"])

    def wait_place(self, program, caption, place):
        window = program.wait_main_window(caption)
        return wait_for(lambda: (lambda w: w if w and program.frame_position(w) == place else None)(
            program.main_window()), what=f"the window's frame at {place}")

    def quit_with_alt_f4(self, program, window):
        program.activate(window)
        self.desktop.key("alt+F4")
        self.assertEqual(program.wait_exit(), 0)

    def test_tray_and_compact_run_after_run(self):
        # Started in the tray in compact mode, shown from the tray menu, closed: the place the
        # frame had is the place written, and the next run starts there again.
        sim = self.start_sim("--state", "未通信")
        program = self.new_program()
        place = (100, 100)
        program.write_settings(default_settings(sim.address, Screen=0, NomalScreenSize=0, Top=place[1],
                                                Left=place[0]))
        for run in range(1, 4):
            program.start()
            program.wait_tray_icon()
            program.choose_from_tray_menu("e", button=3)
            window = self.wait_place(program, "未通信", place)
            self.quit_with_alt_f4(program, window)
            self.assertEqual(self.saved_place(program), place, f"run {run}")

    def test_mixed_paths(self):
        # Start shown in normal mode, go to the tray and back, switch to compact, quit from the
        # tray; start in the tray in compact mode, back to normal from the window, quit.
        sim = self.start_sim("--state", "未通信")
        program = self.new_program()
        program.write_settings(default_settings(sim.address, Screen=1, NomalScreenSize=1, Top=150, Left=210))
        caption = STATUS_PREFIX + "未通信"

        program.start()
        window = self.wait_place(program, caption, (210, 150))
        self.desktop.xdotool("windowmove", window.wid, "260", "180")
        window = wait_for(lambda: (lambda w: w if w and program.frame_position(w) != (210, 150) else None)(
            program.main_window()), what="the moved window")
        place = program.frame_position(window)
        program.menu_command(window, "v", "t")
        wait_for(lambda: program.main_windows() == [], what="the window to go")
        program.choose_from_tray_menu("e", button=1)
        window = self.wait_place(program, caption, place)
        program.menu_command(window, "v", "r")
        window = self.wait_place(program, "未通信", place)
        program.activate(window)
        button = wait_for(lambda: program.size_button(program.main_window()), what="the size switch")
        self.desktop.click(*button, 1)
        window = self.wait_place(program, caption, place)
        program.menu_command(window, "v", "r")
        window = self.wait_place(program, "未通信", place)
        self.quit_with_alt_f4(program, window)
        self.assertEqual(self.saved_place(program), place)

        settings = program.settings()
        settings["Settings"]["Screen"] = "0"
        program.write_settings(settings)
        program.start()
        program.wait_tray_icon()
        program.choose_from_tray_menu("e", button=3)
        window = self.wait_place(program, "未通信", place)
        button = wait_for(lambda: program.size_button(program.main_window()), what="the size switch")
        self.desktop.click(*button, 1)
        window = self.wait_place(program, caption, place)
        program.menu_command(window, "v", "t")
        wait_for(lambda: program.main_windows() == [], what="the window to go")
        program.choose_from_tray_menu("x", button=3)
        self.assertEqual(program.wait_exit(), 0)
        self.assertEqual(self.saved_place(program), place)

        program.start()
        program.wait_tray_icon()
        program.choose_from_tray_menu("e", button=3)
        window = self.wait_place(program, caption, place)
        self.quit_with_alt_f4(program, window)
        self.assertEqual(self.saved_place(program), place)


if __name__ == "__main__":
    unittest.main()
