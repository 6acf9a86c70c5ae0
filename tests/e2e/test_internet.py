"""The internet past the router: the line reads up while the probe target stops answering.

The target is a tcp listener of the scenario's own on 127.0.0.1: it accepts while it answers;
to stop answering it stops accepting and fills its queue, so that the next connect's SYN is
dropped and the probe times out (a closed port would answer with a reset, which is an answer).
Notifications go to dunst on a session bus of the scenario's own, where the program's bus
service also is.
"""

import json
import os
import re
import socket
import subprocess
import threading
import time
import unittest

from harness import BIN_DIR, Scenario, base_env, default_settings, wait_for
from session_bus import NotificationLog


class ProbeTarget:
    def __init__(self):
        self.sock = socket.socket()
        self.sock.bind(("127.0.0.1", 0))
        self.sock.listen(0)
        self.port = self.sock.getsockname()[1]
        self.accepted = 0
        self.answering = True
        self.fillers = []
        self.thread = threading.Thread(target=self._serve, daemon=True)
        self.thread.start()

    def _serve(self):
        self.sock.settimeout(0.1)
        while self.answering:
            try:
                conn, _ = self.sock.accept()
            except socket.timeout:
                continue
            except OSError:
                return
            conn.close()
            self.accepted += 1

    def stop_answering(self):
        self.answering = False
        self.thread.join()
        # Fill the queue until a connect stays pending: from then on SYNs are dropped.
        for _ in range(16):
            client = socket.socket()
            client.setblocking(False)
            client.connect_ex(("127.0.0.1", self.port))
            self.fillers.append(client)
            try:
                client.getpeername()
            except OSError:
                return

    def answer_again(self):
        for client in self.fillers:
            client.close()
        self.fillers = []
        self.answering = True
        self.thread = threading.Thread(target=self._serve, daemon=True)
        self.thread.start()

    def close(self):
        self.answering = False
        for client in self.fillers:
            client.close()
        self.sock.close()


def red_pixels(pixels):
    return sum(1 for r, g, b in pixels if r >= 180 and g <= 80 and b <= 80)


class InternetTest(Scenario):
    def notification_bodies(self):
        return [call["body"] for call in self.notifications.calls()]

    def bus_property(self, name):
        out = self.desktop.run(["dbus-send", "--session", "--print-reply", "--dest=org.tolvane.Meskudo",
                                "/org/tolvane/Meskudo", "org.freedesktop.DBus.Properties.Get",
                                "string:org.tolvane.Meskudo1", f"string:{name}"])
        found = re.search(r'variant\s+\w+ "?([^"\n]*)"?', out.stdout)
        return found.group(1) if found else None

    def start(self, **watchdog):
        self.notifications = NotificationLog(self.procs, self.desktop, self.workdir)
        self.target = ProbeTarget()
        self.addCleanup(self.target.close)
        self.sim = self.start_sim("--state", "通信中", "--step-seconds", "0.3")
        program = self.new_program()
        sections = default_settings(self.sim.address, Screen=0, Timer=1, NotifyStateChange=1)
        sections["Reachability"] = {"Enabled": "1", "Method": "tcp", "Targets": f"127.0.0.1:{self.target.port}",
                                    "Reliability": "1", "IntervalSeconds": "5", "TimeoutMs": "500"}
        if watchdog:
            sections["Watchdog"] = {k: str(v) for k, v in watchdog.items()}
        program.write_settings(sections)
        program.start()
        self.program = program
        icon = program.wait_tray_icon_colour("yellow")
        wait_for(lambda: self.target.accepted >= 2, timeout=30, what="two probes answered")
        wait_for(lambda: self.bus_property("Internet") == "internet-up", what="the internet reached on the bus")
        return icon

    def test_not_reached_is_shown_told_once_and_recorded(self):
        icon = self.start()
        shot = self.desktop.screenshot()
        self.assertEqual(red_pixels(shot.pixels(icon.x, icon.y, icon.width, icon.height)), 0)
        self.target.stop_answering()
        told = wait_for(lambda: [b for b in self.notification_bodies() if "インターネット" in b], timeout=60,
                        what="the notification")
        self.assertEqual(told, ["回線はつながっていますが、インターネットに届きません。"])
        self.assertEqual(self.bus_property("Internet"), "internet-down")

        def marked():
            icons = self.program.tray_icons()
            if len(icons) != 1:
                return None
            shot = self.desktop.screenshot()
            return red_pixels(shot.pixels(icons[0].x, icons[0].y, icons[0].width, icons[0].height)) >= 10

        wait_for(marked, what="the tray icon of a line up with the internet not reached")
        self.save_screenshot("internet-not-reached-tray.png")
        # The tip: hovered, the icon shows it.
        icons = self.program.tray_icons()
        self.desktop.xdotool("mousemove", str(icons[0].x + icons[0].width // 2),
                             str(icons[0].y + icons[0].height // 2))
        time.sleep(2)
        self.save_screenshot("internet-not-reached-tip.png")
        # Two more rounds at least: still one notification, no connect or disconnect sent.
        time.sleep(12)
        self.assertEqual(len([b for b in self.notification_bodies() if "インターネット" in b]), 1)
        self.assertEqual([r for r in self.sim.router_requests() if r["method"] == "POST"], [])

        self.procs.stop(self.program.proc)
        run = subprocess.run([os.path.join(BIN_DIR, "tolvanectl"), "--settings", self.program.ini, "history",
                              "--json"], env=base_env(), capture_output=True, text=True, timeout=60)
        self.assertEqual(run.returncode, 0, run.stderr)
        kinds = [i["kind"] for i in json.loads(run.stdout)["incidents"]]
        self.assertEqual(kinds, ["internet-down"], run.stdout)

    def test_watchdog_reconnects_when_the_internet_is_not_reached(self):
        self.start(OnInternetDown=1, DownSeconds=5)
        self.target.stop_answering()
        posts = wait_for(lambda: (lambda p: p if len(p) >= 2 else None)(
            [r for r in self.sim.router_requests() if r["method"] == "POST"]), timeout=90,
            what="the watchdog's disconnect and connect")
        self.assertEqual([p["status"] for p in posts], ["200", "200"])
        self.target.answer_again()
        wait_for(lambda: [r for r in self.sim.router_requests() if r["method"] == "GET" and r["state"] == "4"
                          and r["time"] > posts[1]["time"]], what="the line read up again")
        wait_for(lambda: self.bus_property("Internet") == "internet-up", timeout=60, what="the internet back")
        time.sleep(6)
        self.assertEqual(len([r for r in self.sim.router_requests() if r["method"] == "POST"]), 2)


if __name__ == "__main__":
    unittest.main()
