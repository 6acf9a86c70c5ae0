"""One running meskudo per user: a second start hands over to the first one."""

import os
import signal
import subprocess
import unittest

from harness import STATUS_PREFIX, Scenario, default_settings, wait_for
from session_bus import SessionBus


class SingleInstanceTest(Scenario):
    def start_second(self, program):
        """Starts the program a second time, as the user would, and waits for its end."""
        env = dict(self.desktop.env)
        env["QT_QPA_PLATFORM"] = "xcb"
        return subprocess.run([program.exe], env=env, cwd=program.dir, capture_output=True, text=True, timeout=60,
                              stdin=subprocess.DEVNULL)

    def test_second_start_shows_first_window(self):
        SessionBus(self.procs, self.desktop)
        sim = self.start_sim("--state", "未通信")
        program = self.new_program()
        program.write_settings(default_settings(sim.address, Screen=0, Timer=100))
        program.start()
        program.wait_tray_icon_colour("white")
        self.assertEqual(program.main_windows(), [])
        with open(program.ini, "rb") as f:
            settings_before = f.read()
        stat_before = os.stat(program.ini)

        second = self.start_second(program)
        self.assertEqual(second.returncode, 0, second.stderr)

        # The first one's window comes out of the tray.
        program.wait_main_window(STATUS_PREFIX + "未通信")
        wait_for(lambda: program.tray_icons() == [], what="the tray icon to go")
        self.save_screenshot("handed-over.png")
        # The second one asked the router nothing, touched no settings and left no icon.
        self.assertEqual([(r["method"], r["status"]) for r in sim.router_requests()], [("GET", "200")])
        with open(program.ini, "rb") as f:
            self.assertEqual(f.read(), settings_before)
        self.assertEqual(os.stat(program.ini).st_mtime_ns, stat_before.st_mtime_ns)
        self.assertEqual(self.desktop.tray_icons(), [])
        self.assertTrue(program.alive())

    def test_without_bus_second_is_refused_and_stale_lock_taken_over(self):
        sim = self.start_sim("--state", "通信中")
        program = self.new_program()
        program.write_settings(default_settings(sim.address, Screen=1, Timer=100))
        first = program.start()
        program.wait_main_window(STATUS_PREFIX + "通信中")
        lock = os.path.join(program.dir, "meskudo.lock")
        self.assertTrue(os.path.exists(lock))

        second = self.start_second(program)
        self.assertEqual(second.returncode, 1)
        self.assertIn("already running", second.stderr)
        self.assertIn(lock, second.stderr)
        self.assertEqual(len(sim.router_requests()), 1)
        self.assertTrue(program.alive())

        # A crash leaves the lock behind; the next start takes it over.
        os.killpg(first.pid, signal.SIGKILL)
        first.wait(30)
        self.assertTrue(os.path.exists(lock))
        program.start()
        program.wait_main_window(STATUS_PREFIX + "通信中")
        self.assertEqual(len(sim.router_requests()), 2)

        # Ended normally, it leaves no lock.
        os.killpg(program.pid, signal.SIGTERM)
        program.wait_exit()
        self.assertFalse(os.path.exists(lock))


if __name__ == "__main__":
    unittest.main()
