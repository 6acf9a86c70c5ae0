"""The outage history as a user meets it: a line that goes down for a few seconds shows one
incident of about that length in `tolvanectl history` and on the page 履歴; a program killed
at any moment leaves a sound database."""

import json
import os
import random
import sqlite3
import subprocess
import time
import urllib.request

from harness import BIN_DIR, Scenario, base_env, default_settings, wait_for


# Where the tab 履歴 is in a window of the default size, from its client area's top left.
HISTORY_TAB = (243, 124)

DOWN = (0xd5, 0x5e, 0x00)


def near(p, q, tolerance=6):
    return all(abs(a - b) <= tolerance for a, b in zip(p, q))


def chart_with_outage(shot, window):
    """The timeline shows the down state: a vermilion column the chart's whole height (text and
    the legend's swatch are never that tall)."""
    x0, x1 = max(window.x, 0), min(window.x + window.width, shot.width)
    y0, y1 = max(window.y, 0), min(window.y + window.height, shot.height)
    for x in range(x0, x1):
        column = [shot.pixel(x, y) for y in range(y0, y1)]
        for top in range(len(column) - 20):
            if not near(column[top], DOWN):
                continue
            tall = 0
            while top + tall < len(column) and near(column[top + tall], DOWN):
                tall += 1
            if tall >= 16:
                return True
    return False


def set_state(sim, index):
    with urllib.request.urlopen(f"http://{sim.address}/sim/state?set={index}", timeout=5) as reply:
        reply.read()


class HistoryTest(Scenario):
    def history(self, program, *options):
        run = subprocess.run([os.path.join(BIN_DIR, "tolvanectl"), "--settings", program.ini, "history", *options],
                             env=base_env(), capture_output=True, timeout=30)
        return run

    def history_json(self, program):
        run = self.history(program, "--json")
        self.assertEqual(run.returncode, 0, run.stderr)
        return json.loads(run.stdout)

    def database(self, program):
        return os.path.join(program.dir, "meskudo.history.sqlite")

    def test_outage_shows_as_one_incident(self):
        sim = self.start_sim("--state", "通信中")
        program = self.new_program()
        program.write_settings(default_settings(sim.address, Screen=1, Timer=1))
        program.start()
        window = program.wait_main_window()
        wait_for(lambda: os.path.exists(self.database(program)), what="the history file")
        wait_for(lambda: self.history_json(program)["availability"]["24h"]["up_seconds"] >= 3,
                 what="up-time recorded")
        set_state(sim, 6)
        down_at = time.monotonic()
        wait_for(lambda: self.history_json(program)["incidents"], what="the outage to be recorded")
        time.sleep(max(0.0, 5.0 - (time.monotonic() - down_at)))
        set_state(sim, 4)
        up_at = time.monotonic()

        def ended():
            incidents = self.history_json(program)["incidents"]
            return incidents if incidents and incidents[-1]["end"] is not None else None

        incidents = wait_for(ended, what="the outage to end")
        self.assertEqual(len(incidents), 1, incidents)
        incident = incidents[0]
        self.assertEqual(incident["kind"], "line-down")
        self.assertEqual(incident["state"], "未通信")
        self.assertEqual(incident["drops"], 1)
        # Checks come every second: the recorded length is the real one within two checks.
        self.assertLessEqual(abs(incident["seconds"] - (up_at - down_at)), 2.5, incident)
        human = self.history(program)
        self.assertEqual(human.returncode, 0)
        self.assertIn("line-down (未通信)", human.stdout.decode())

        # The page: a click on its tab (after ログ) at the window's default size.
        program.activate(window)
        self.desktop.click(window.x + HISTORY_TAB[0], window.y + HISTORY_TAB[1], 1)
        wait_for(lambda: chart_with_outage(self.desktop.screenshot(), window),
                 what="the timeline with the outage on the page")
        self.save_screenshot("history-page.png")

    def test_outage_while_another_program_holds_the_file(self):
        """Another program (a backup, the sqlite3 shell) holds the history's write lock while the
        line drops for a few seconds: the page already shows the outage, and once the lock is
        gone it is in the file with its own times, one incident of the right length."""
        sim = self.start_sim("--state", "通信中")
        program = self.new_program()
        program.write_settings(default_settings(sim.address, Screen=1, Timer=1))
        program.start()
        window = program.wait_main_window()
        wait_for(lambda: os.path.exists(self.database(program)), what="the history file")
        wait_for(lambda: self.history_json(program)["availability"]["24h"]["up_seconds"] >= 3,
                 what="up-time recorded")
        lock = sqlite3.connect(self.database(program), isolation_level=None, timeout=10)
        try:
            lock.execute("BEGIN EXCLUSIVE")
            set_state(sim, 6)
            down_at = time.monotonic()
            time.sleep(5)
            set_state(sim, 4)
            up_at = time.monotonic()
            program.activate(window)
            self.desktop.click(window.x + HISTORY_TAB[0], window.y + HISTORY_TAB[1], 1)
            wait_for(lambda: chart_with_outage(self.desktop.screenshot(), window),
                     what="the outage on the page while the file is locked")
            self.assertEqual(self.history_json(program)["incidents"], [])  # nothing written yet
        finally:
            lock.execute("COMMIT")
            lock.close()

        def landed():
            incidents = self.history_json(program)["incidents"]
            return incidents if incidents and incidents[-1]["end"] is not None else None

        incidents = wait_for(landed, what="the outage written after the lock")
        self.assertEqual(len(incidents), 1, incidents)
        self.assertEqual(incidents[0]["kind"], "line-down")
        self.assertLessEqual(abs(incidents[0]["seconds"] - (up_at - down_at)), 2.5, incidents[0])
        self.assertEqual([n for n in os.listdir(program.dir) if "damaged" in n], [])

    def test_kill_leaves_a_sound_database(self):
        sim = self.start_sim("--state", "通信中")
        program = self.new_program()
        program.write_settings(default_settings(sim.address, Screen=0, Timer=1))
        program.start()
        wait_for(lambda: os.path.exists(self.database(program)), what="the history file")
        # The line flaps while the program writes; it is killed at an arbitrary moment.
        deadline = time.monotonic() + 4 + random.random() * 3
        index = 6
        while time.monotonic() < deadline:
            set_state(sim, index)
            index = 10 - index
            time.sleep(0.4)
        program.proc.kill()
        program.wait_exit()
        with sqlite3.connect(f"file:{self.database(program)}?mode=ro", uri=True) as db:
            self.assertEqual(db.execute("PRAGMA integrity_check").fetchone()[0], "ok")
            checks = db.execute("SELECT count(*) FROM events WHERE kind = 6").fetchone()[0]
        self.assertGreaterEqual(checks, 2)
        self.assertEqual(self.history(program, "--json").returncode, 0)
        # The next run marks where the killed one was last seen and goes on in the same file.
        program.start()
        def lost_then_start():
            kinds = self.kinds(program)
            return any(kinds[i:i + 2] == [3, 1] for i in range(len(kinds) - 1))

        wait_for(lost_then_start, what="the killed run marked lost before the new start")
        self.assertEqual([n for n in os.listdir(program.dir) if "damaged" in n], [])

    def kinds(self, program):
        with sqlite3.connect(f"file:{self.database(program)}?mode=ro", uri=True) as db:
            return [row[0] for row in db.execute("SELECT kind FROM events ORDER BY id")]
