"""The window's two forms: normal, and compact with the state name as its caption."""

import unittest

from harness import STATUS_PREFIX, Scenario, default_settings, wait_for


class ModesTest(Scenario):
    def test_compact_and_back(self):
        sim = self.start_sim("--state", "通信中")
        program = self.new_program()
        program.write_settings(default_settings(sim.address, Screen=1, Timer=100))
        program.start()
        normal = program.wait_main_window(STATUS_PREFIX + "通信中")
        normal_size = (normal.width, normal.height)
        self.assertIsNone(self.desktop.size_hints(normal.wid)[1], "the normal window can be resized")

        # ｻｲｽﾞ変更 from the 表示 menu by its accelerators.
        program.menu_command(normal, "v", "r")
        compact = program.wait_main_window("通信中")
        wait_for(lambda: (lambda w: w and (w.width, w.height) != normal_size and w)(program.main_window()),
                 what="the window to take its compact size")
        compact = program.main_window()
        self.save_screenshot("compact.png")
        minimum, maximum = self.desktop.size_hints(compact.wid)
        self.assertEqual(minimum, maximum, "the compact window has one fixed size")
        self.assertEqual(maximum, (compact.width, compact.height))
        self.assertLess(compact.width, normal.width)
        self.assertLess(compact.height, 60, "only the toolbars are left")

        # Back with the size switch, the one command the compact window offers for it.
        button = program.size_button(compact)
        self.assertIsNotNone(button, "the size switch is on show")
        self.desktop.click(*button, 1)
        back = program.wait_main_window(STATUS_PREFIX + "通信中")
        back = wait_for(lambda: (lambda w: w if w and (w.width, w.height) == normal_size else None)(
            program.main_window()), what=f"the window to come back to {normal_size}")
        self.assertIsNone(self.desktop.size_hints(back.wid)[1], "resizable again")
        self.assertEqual(program.frame_position(back), program.frame_position(normal))


if __name__ == "__main__":
    unittest.main()
