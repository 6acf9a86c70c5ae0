"""What a restart brings back: the window's place and size, its form, the toolbars' places."""

import unittest

from harness import STATUS_PREFIX, Scenario, default_settings, wait_for


class RestartTest(Scenario):
    def wait_geometry(self, program, position, size):
        def probe():
            window = program.main_window()
            if window and program.frame_position(window) == position and (window.width, window.height) == size:
                return window
            return None

        return wait_for(probe, what=f"the window at {position} with size {size}")

    def close_with_alt_f4(self, program, window):
        # The window manager's close is the title bar's close button: the quit command.
        program.activate(window)
        self.desktop.key("alt+F4")
        self.assertEqual(program.wait_exit(), 0)

    def test_restart_restores_place_size_mode_and_toolbars(self):
        sim = self.start_sim("--state", "未通信")
        program = self.new_program()
        program.write_settings(default_settings(sim.address, Screen=1, Timer=100))
        caption = STATUS_PREFIX + "未通信"

        # Run 1: move and resize the window as a person would with the mouse, then quit from
        # the システム menu.
        program.start()
        window = program.wait_main_window(caption)
        self.assertEqual(program.frame_position(window), (100, 100))
        # The settings count caption and frame in the window's size as the program measures them.
        extra = (506 - window.width, 342 - window.height)
        self.desktop.xdotool("windowmove", window.wid, "240", "170")
        self.desktop.xdotool("windowsize", window.wid, "560", "400")
        window = wait_for(lambda: (lambda w: w if w and (w.width, w.height) == (560, 400)
                                   and program.frame_position(w) != (100, 100) else None)(program.main_window()),
                          what="the moved and resized window")
        place = program.frame_position(window)
        program.menu_command(window, "f", "x")
        self.assertEqual(program.wait_exit(), 0)
        saved = program.settings()["Settings"]
        self.assertEqual((int(saved["Left"]), int(saved["Top"])), place)
        self.assertEqual((int(saved["Width"]), int(saved["Height"])), (560 + extra[0], 400 + extra[1]))
        self.assertEqual(saved["NomalScreenSize"], "1")
        size_in_file = (saved["Width"], saved["Height"])

        # Run 2: back at that place with that size; switch to compact and close from the frame.
        program.start()
        window = program.wait_main_window(caption)
        window = self.wait_geometry(program, place, (560, 400))
        program.menu_command(window, "v", "r")
        window = program.wait_main_window("未通信")
        self.close_with_alt_f4(program, window)
        saved = program.settings()["Settings"]
        self.assertEqual(saved["NomalScreenSize"], "0")
        # A compact window leaves the normal size in the file alone.
        self.assertEqual((saved["Width"], saved["Height"]), size_in_file)
        self.assertEqual((int(saved["Left"]), int(saved["Top"])), place)

        # Run 3: comes back compact, at the same place; the size switch restores the size from the file.
        program.start()
        window = program.wait_main_window("未通信")
        minimum, maximum = self.desktop.size_hints(window.wid)
        self.assertEqual(minimum, maximum)
        self.assertEqual(maximum, (window.width, window.height))
        self.assertEqual(program.frame_position(window), place)
        button = wait_for(lambda: program.size_button(program.main_window()), what="the size switch")
        self.desktop.click(*button, 1)
        program.wait_main_window(caption)
        window = self.wait_geometry(program, place, (560, 400))
        self.close_with_alt_f4(program, window)
        self.assertEqual(program.settings()["Settings"]["NomalScreenSize"], "1")

        # Run 4: the size switch's toolbar saved floating at a place on the screen.
        settings = program.settings()
        settings["ToolBar2"].update({"Floating": "1", "Left": "860", "Top": "640"})
        program.write_settings(settings)
        program.start()
        window = program.wait_main_window(caption)
        self.wait_geometry(program, place, (560, 400))

        def tool_window():
            for w in program.desktop.program_windows(program.pid):
                if "_NET_WM_WINDOW_TYPE_UTILITY" in self.desktop.window_types(w.wid):
                    return w
            return None

        tool = wait_for(tool_window, what="the floating toolbar's window")
        self.assertEqual(self.desktop.window_name(tool.wid), "ｻｲｽﾞ変更")
        wait_for(lambda: program.frame_position(tool_window() or tool) == (860, 640),
                 what="the floating toolbar at 860,640")
        # Its button is in the tool window, not in the main window any more.
        self.assertIsNotNone(program.size_button(tool))
        self.assertIsNone(program.size_button(program.main_window()))
        self.save_screenshot("floating-toolbar.png")
        self.close_with_alt_f4(program, program.main_window())
        saved = program.settings()["ToolBar2"]
        self.assertEqual((saved["Floating"], saved["Left"], saved["Top"]), ("1", "860", "640"))


if __name__ == "__main__":
    unittest.main()
