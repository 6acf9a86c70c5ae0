"""A session bus of the scenario's own: a dbus-daemon it starts and stops, never the bus of
whoever runs the tests. Programs reach it through the desktop's environment."""

import os
import re
import select
import subprocess
import time

from harness import START_TIMEOUT, wait_for


class SessionBus:
    def __init__(self, procs, desktop):
        read_fd, write_fd = os.pipe()
        try:
            self.proc = procs.start(["dbus-daemon", "--session", "--nofork", "--nopidfile",
                                     f"--print-address={write_fd}"],
                                    env=desktop.env, pass_fds=(write_fd,), stdout=subprocess.DEVNULL,
                                    stderr=subprocess.DEVNULL)
        finally:
            os.close(write_fd)
        address = b""
        deadline = time.monotonic() + START_TIMEOUT
        with os.fdopen(read_fd, "rb", buffering=0) as pipe:
            while not address.endswith(b"\n"):
                left = deadline - time.monotonic()
                if left <= 0 or not select.select([pipe], [], [], left)[0]:
                    raise AssertionError("dbus-daemon did not tell its address")
                piece = pipe.read(256)
                if not piece:
                    break
                address += piece
        self.address = address.decode().strip()
        if not self.address.startswith("unix:"):
            raise AssertionError(f"dbus-daemon did not start (said {self.address!r})")
        desktop.env["DBUS_SESSION_BUS_ADDRESS"] = self.address


class NotificationLog:
    """A session bus of the scenario's own with dunst serving notifications on the scenario's
    display, and every Notify call on that bus as dbus-monitor prints it."""

    def __init__(self, procs, desktop, workdir):
        self.bus = SessionBus(procs, desktop)
        self.desktop = desktop
        with open(os.path.join(workdir, "dunst.log"), "wb") as log:
            procs.start(["dunst"], env=desktop.env, stdout=log, stderr=subprocess.STDOUT)
        self.path = os.path.join(workdir, "notify-calls.txt")
        with open(self.path, "wb") as log:
            procs.start(["dbus-monitor", "--session",
                         "interface='org.freedesktop.Notifications',member='Notify'"],
                        env=desktop.env, stdout=log, stderr=subprocess.STDOUT)
        wait_for(self.served, timeout=START_TIMEOUT, what="dunst on the bus")

    def served(self):
        out = self.desktop.run(["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus", "/",
                                "org.freedesktop.DBus.NameHasOwner", "string:org.freedesktop.Notifications"])
        return "boolean true" in out.stdout

    def calls(self):
        """The Notify calls so far: app, icon, summary, body, the id replaced, the desktop entry and
        the image's size."""
        with open(self.path, encoding="utf-8", errors="replace") as f:
            text = f.read()
        found = []
        for call in text.split("method call")[1:]:
            strings = re.findall(r'^\s+string "(.*)"$', call, re.M)
            ids = re.findall(r"^\s+uint32 (\d+)$", call, re.M)
            if len(strings) >= 4:
                entry = re.search(r'string "desktop-entry"\s+variant\s+string "(.*)"', call)
                image = re.search(r'string "image-data"\s+variant\s+struct \{\s+int32 (\d+)\s+int32 (\d+)', call)
                found.append({"app": strings[0], "icon": strings[1], "summary": strings[2], "body": strings[3],
                              "replaces": int(ids[0]) if ids else None,
                              "entry": entry.group(1) if entry else None,
                              "image": (int(image.group(1)), int(image.group(2))) if image else None})
        return found
