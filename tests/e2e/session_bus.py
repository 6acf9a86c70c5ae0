"""A session bus of the scenario's own: a dbus-daemon it starts and stops, never the bus of
whoever runs the tests. Programs reach it through the desktop's environment."""

import os
import select
import subprocess
import time

from harness import START_TIMEOUT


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
