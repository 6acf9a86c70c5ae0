"""The reconnect watchdog, the hook and the desktop notifications.

The watchdog is turned on as a user does, on the window's その他 page with the keyboard (its
accelerators); the hook comes from the settings file. Times come from the simulator's record
of requests.
"""

import datetime
import os
import unittest
import urllib.request

from harness import Scenario, default_settings, wait_for
from session_bus import NotificationLog


def set_line(sim, index):
    with urllib.request.urlopen(f"http://{sim.address}/sim/state?set={index}", timeout=10) as reply:
        reply.read()


def record_time(record):
    return datetime.datetime.fromisoformat(record["time"]).timestamp()


def connects(sim):
    return [r for r in sim.router_requests() if r["method"] == "POST"]


class WatchTest(Scenario):
    def start_with_window(self, sim, sections=None, **settings):
        program = self.new_program()
        program.write_settings({**default_settings(sim.address, Screen=1, Timer=1, **settings), **(sections or {})})
        # The hook is refused when others could rewrite the settings.
        os.chmod(program.dir, 0o755)
        os.chmod(program.ini, 0o644)
        program.start()
        window = program.wait_main_window()
        return program, window

    def turn_watchdog_on(self, program, window, seconds):
        """The wait first (待つ秒数, Alt+D), then the checkbox (Alt+W)."""
        program.activate(window)
        self.desktop.key("alt+d", "ctrl+a")
        self.desktop.xdotool("type", "--delay", "50", str(seconds))
        self.desktop.key("Tab", "alt+w")

    def test_reconnects_a_dropped_line(self):
        sim = self.start_sim("--state", "通信中", "--step-seconds", "0.3")
        program, window = self.start_with_window(sim)
        self.turn_watchdog_on(program, window, 5)
        self.save_screenshot("watchdog-page.png")
        wait_for(lambda: any(r["state"] == "4" for r in sim.router_requests()), what="a check of the line up")
        set_line(sim, 6)
        dropped = datetime.datetime.now().timestamp()
        post = wait_for(lambda: connects(sim), timeout=60, what="the watchdog's connect")[0]
        waited = record_time(post) - dropped
        self.assertGreaterEqual(waited, 5.0, post)
        self.assertLess(waited, 15.0, post)
        self.assertEqual((post["auth"], post["status"]), ("yes", "200"))
        wait_for(lambda: [r for r in sim.router_requests() if r["method"] == "GET" and r["state"] == "4"
                          and record_time(r) > record_time(post)], what="a check of the line back up")
        self.assertEqual(len(connects(sim)), 1)

    def test_a_line_that_never_comes_up(self):
        # The router accepts each connect, dials, and falls back to 未通信.
        sim = self.start_sim("--state", "未通信", "--never-up", "--step-seconds", "0.3")
        program, window = self.start_with_window(sim)
        self.turn_watchdog_on(program, window, 5)
        first = wait_for(lambda: connects(sim), timeout=60, what="the first connect")[0]
        start = record_time(first)
        wait_for(lambda: datetime.datetime.now().timestamp() > start + 62, timeout=90, interval=1,
                 what="a minute of tries")
        times = [record_time(r) - start for r in connects(sim)]
        # After the first: twice the wait (10 s), then twice that (20 s); the next would be 40 s
        # later, past the minute.
        in_minute = [t for t in times if t < 60]
        self.assertEqual(len(in_minute), 3, times)
        self.assertAlmostEqual(in_minute[1], 10, delta=2.5)
        self.assertAlmostEqual(in_minute[2], 30, delta=3.5)

    def test_hook_records_its_environment(self):
        sim = self.start_sim("--state", "通信中", "--step-seconds", "0.3")
        out = os.path.join(self.workdir, "hook-env.txt")
        # In the scenario's own folder under /tmp: sticky and open to all, which is no way in
        # for others as long as the names below it are the user's.
        hooks = os.path.join(self.workdir, "hooks")
        os.mkdir(hooks, 0o700)
        hook = os.path.join(hooks, "hook.sh")
        with open(hook, "w") as f:
            f.write("#!/bin/sh\n"
                    f"{{ env | grep '^TOLVANE_' | sort; cat; echo ---; }} >> '{out}'\n")
        os.chmod(hook, 0o700)
        self.start_with_window(sim, {"Hooks": {"OnChange": hook}})
        # The first steady state (two checks) is where the run starts; the change comes after it.
        wait_for(lambda: len([r for r in sim.router_requests() if r["state"] == "4"]) >= 2,
                 what="two checks of the line up")
        set_line(sim, 6)

        def runs():
            if not os.path.exists(out):
                return None
            with open(out, encoding="utf-8") as f:
                # Only runs that have ended: the last piece is one still being written, or empty.
                blocks = f.read().split("---\n")[:-1]
            return blocks

        down = wait_for(lambda: (lambda b: b and b[0])(runs()), what="the hook's run for the line down")
        self.assertIn("TOLVANE_EVENT=line-down\n", down)
        self.assertIn("TOLVANE_STATE=未通信\n", down)
        self.assertIn("TOLVANE_PREVIOUS_STATE=通信中\n", down)
        self.assertIn("TOLVANE_CATEGORY=0\n", down)
        self.assertIn('{"address":null,"category":0,"command":"status","index":6,"outcome":"success",'
                      '"state":"未通信"}', down)
        set_line(sim, 4)
        up = wait_for(lambda: (lambda b: len(b) >= 2 and b[1])(runs()), what="the hook's run for the line up")
        self.assertIn("TOLVANE_EVENT=line-up\n", up)
        self.assertIn("TOLVANE_ADDRESS=203.0.113.7\n", up)
        self.assertIn('"address":"203.0.113.7"', up)
        self.assertRegex(up, r"TOLVANE_DOWN_SECONDS=\d+\n")

    def test_notifications_through_the_desktop(self):
        # A session bus of the scenario's own, with dunst on the scenario's display.
        notifications = NotificationLog(self.procs, self.desktop, self.workdir)

        sim = self.start_sim("--state", "通信中", "--step-seconds", "0.3")
        program = self.new_program()
        program.write_settings(default_settings(sim.address, Screen=0, Timer=1, NotifyStateChange=1))
        program.start()
        program.wait_tray_icon_colour("yellow")
        wait_for(lambda: len([r for r in sim.router_requests() if r["state"] == "4"]) >= 2,
                 what="two checks of the line up")

        notify_calls = notifications.calls

        set_line(sim, 6)
        down = wait_for(lambda: [c for c in notify_calls() if "切断されました" in c["body"]],
                        what="the down notification")[0]
        self.assertEqual(down["body"], "回線が切断されました：未通信")
        self.assertEqual((down["app"], down["summary"]), ("Tolvane", "Tolvane"))
        # The names the desktop has installed (menu entry and icon), and an image of the size asked.
        self.assertEqual((down["icon"], down["entry"], down["image"]),
                         ("org.tolvane.Meskudo", "org.tolvane.Meskudo", (64, 64)))
        self.save_screenshot("notification-down.png")
        set_line(sim, 4)
        up = wait_for(lambda: [c for c in notify_calls() if "接続されました" in c["body"]],
                      what="the back-up notification")[0]
        self.assertRegex(up["body"], r"^回線が接続されました：通信中（切断時間 (\d+分)?\d+秒）$")
        self.assertNotEqual(up["replaces"], 0, "the back-up notification replaces the down one")
        self.save_screenshot("notification-up.png")
        self.assertEqual(len(notify_calls()), 2, notify_calls())


if __name__ == "__main__":
    unittest.main()
