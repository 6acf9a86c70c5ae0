"""Starts what an end-to-end scenario needs and cleans it all up again.

Each scenario gets its own X server (Xvfb on a display number it picks itself, so never a
display someone else started), icewm as window manager with its XEmbed system tray, the
simulated router on a free loopback port, and a copy of meskudo in a temporary folder with
its own settings file, HOME, XDG folders and password key. Every process is started in a
session of its own and stopped by its process group when the scenario ends, passed or not.

Checks look at the program from outside, as a person would: window captions and sizes
through the X server, the tray icon as a window in icewm's tray and as pixels of a
screenshot, the simulator's record of the requests it answered, and the files the program
leaves behind.
"""

import ctypes
import ctypes.util
import os
import re
import select
import shutil
import signal
import socket
import struct
import subprocess
import tempfile
import time
import unittest
import zlib

BIN_DIR = os.environ.get("TOLVANE_BIN_DIR", "")
ARTIFACTS_DIR = os.environ.get("TOLVANE_E2E_ARTIFACTS", "")

# Generous bounds: the machine that runs these may be small and busy.
START_TIMEOUT = 30.0
STEP_TIMEOUT = 30.0

STATUS_PREFIX = "AirStation Status ： "

# Nothing of the caller's desktop, session bus or display may leak into a scenario.
_DROPPED_ENV = ("DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY", "DBUS_SESSION_BUS_ADDRESS", "DBUS_SYSTEM_BUS_ADDRESS", "SESSION_MANAGER",
                "XDG_RUNTIME_DIR", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_SESSION_TYPE",
                "XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "QT_QPA_PLATFORM", "QT_QPA_PLATFORMTHEME",
                "QT_SCALE_FACTOR", "QT_SCREEN_SCALE_FACTORS", "QT_AUTO_SCREEN_SCALE_FACTOR",
                "ICEWM_PRIVCFG", "HOME")


def base_env():
    env = {k: v for k, v in os.environ.items() if k not in _DROPPED_ENV}
    env["TOLVANE_LOOPBACK_ONLY"] = "1"
    # No session bus: with none named, D-Bus would start one for the display (a daemon that
    # outlives the scenario). Qt then uses the XEmbed tray, which icewm offers.
    env["DBUS_SESSION_BUS_ADDRESS"] = "disabled:"
    # Nor the machine's system bus (the history listens there for logind's sleep signal).
    env["DBUS_SYSTEM_BUS_ADDRESS"] = "disabled:"
    env["LC_ALL"] = "C.UTF-8"
    env["LANG"] = "C.UTF-8"
    return env


class Timeout(AssertionError):
    pass


def wait_for(predicate, timeout=STEP_TIMEOUT, interval=0.1, what="condition"):
    """Polls predicate until it returns something true and returns that; fails after timeout."""
    deadline = time.monotonic() + timeout
    last = None
    while True:
        last = predicate()
        if last:
            return last
        if time.monotonic() > deadline:
            raise Timeout(f"timed out after {timeout:.0f}s waiting for {what} (last: {last!r})")
        time.sleep(interval)


def free_closed_port():
    """A loopback port that nothing listens on: bound once to learn a free one, then closed."""
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Processes:
    """Every process a scenario starts, each in its own session; stopped in reverse order."""

    def __init__(self):
        self._procs = []

    def start(self, args, env, **kwargs):
        proc = subprocess.Popen(args, env=env, start_new_session=True, stdin=subprocess.DEVNULL, **kwargs)
        self._procs.append(proc)
        return proc

    @staticmethod
    def stop(proc, sig=signal.SIGTERM, timeout=10):
        if proc.poll() is not None:
            return
        try:
            os.killpg(proc.pid, sig)
        except ProcessLookupError:
            return
        try:
            proc.wait(timeout)
        except subprocess.TimeoutExpired:
            try:
                os.killpg(proc.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            proc.wait(10)

    def stop_all(self):
        errors = []
        while self._procs:
            proc = self._procs.pop()
            try:
                self.stop(proc)
            except Exception as error:  # keep stopping the others
                errors.append(error)
            # The process group may hold children the leader left behind.
            try:
                os.killpg(proc.pid, signal.SIGKILL)
            except (ProcessLookupError, PermissionError):
                pass
        if errors:
            raise errors[0]


class Image:
    """An RGB screenshot read from a binary PPM."""

    def __init__(self, ppm):
        match = re.match(rb"P6\s+(\d+)\s+(\d+)\s+(\d+)\s", ppm)
        if not match or match.group(3) != b"255":
            raise AssertionError("screenshot is not an 8-bit PPM")
        self.width, self.height = int(match.group(1)), int(match.group(2))
        self.data = ppm[match.end():match.end() + 3 * self.width * self.height]

    def pixel(self, x, y):
        i = 3 * (y * self.width + x)
        return tuple(self.data[i:i + 3])

    def pixels(self, x, y, w, h):
        out = []
        for row in range(max(0, y), min(self.height, y + h)):
            for col in range(max(0, x), min(self.width, x + w)):
                out.append(self.pixel(col, row))
        return out

    def save_png(self, path):
        raw = b"".join(b"\0" + self.data[3 * self.width * row:3 * self.width * (row + 1)]
                       for row in range(self.height))

        def chunk(kind, body):
            return (struct.pack(">I", len(body)) + kind + body
                    + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF))

        with open(path, "wb") as f:
            f.write(b"\x89PNG\r\n\x1a\n")
            f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", self.width, self.height, 8, 2, 0, 0, 0)))
            f.write(chunk(b"IDAT", zlib.compress(raw, 6)))
            f.write(chunk(b"IEND", b""))
        return path


# The three state icons as drawn: a white disc, a tan disc, a yellow sun.
def colour_class(rgb):
    r, g, b = rgb
    if r >= 235 and g >= 235 and b >= 235:
        return "white"
    if r >= 220 and 170 <= g <= 235 and b <= 90:
        return "yellow"
    if 180 <= r <= 235 and 150 <= g <= 205 and 100 <= b <= 170 and r - b >= 45:
        return "tan"
    return None


def _near(rgb, target, tolerance=24):
    return all(abs(a - b) <= tolerance for a, b in zip(rgb, target))


def icon_colours(pixels):
    """How many pixels of each state icon colour an area holds."""
    counts = {"white": 0, "yellow": 0, "tan": 0}
    for p in pixels:
        c = colour_class(p)
        if c:
            counts[c] += 1
    return counts


def dominant_icon_colour(pixels, minimum=20):
    counts = icon_colours(pixels)
    colour, count = max(counts.items(), key=lambda item: item[1])
    return colour if count >= minimum else None


class WindowInfo:
    def __init__(self, wid, x, y, width, height, viewable, override_redirect):
        self.wid = wid
        self.x, self.y, self.width, self.height = x, y, width, height
        self.viewable = viewable
        self.override_redirect = override_redirect

    def __repr__(self):
        return (f"<window {self.wid} {self.width}x{self.height}+{self.x}+{self.y}"
                f"{' viewable' if self.viewable else ''}{' override' if self.override_redirect else ''}>")


class TrayIcon:
    """One icon in icewm's tray: the embedder window that is a direct child of the tray, and
    the client window embedded into it."""

    def __init__(self, embedder, client, x, y, width, height):
        self.embedder, self.client = embedder, client
        self.x, self.y, self.width, self.height = x, y, width, height

    @property
    def centre(self):
        return self.x + self.width // 2, self.y + self.height // 2

    def __repr__(self):
        return f"<tray icon {self.embedder}/{self.client} {self.width}x{self.height}+{self.x}+{self.y}>"


_TREE_LINE = re.compile(r"^(\s*)(0x[0-9a-f]+) (.*?): \((.*?)\)\s+(\d+)x(\d+)[+-]-?\d+[+-]-?\d+\s+\+?(-?\d+)\+?(-?\d+)\s*$")


def parse_tree(text):
    """xwininfo -tree output as (depth, id, name, class, width, height, abs x, abs y) rows."""
    rows = []
    for line in text.splitlines():
        m = _TREE_LINE.match(line)
        if m:
            indent, wid, name, cls, w, h, x, y = m.groups()
            rows.append((len(indent), wid, name, cls, int(w), int(h), int(x), int(y)))
    return rows


class Desktop:
    """An Xvfb display of its own with icewm and its system tray."""

    WIDTH, HEIGHT = 1024, 768

    def __init__(self, procs, workdir):
        self.procs = procs
        self.workdir = workdir
        self.env = base_env()
        self._start_xvfb()
        home = os.path.join(workdir, "home")
        runtime = os.path.join(workdir, "runtime")
        icewm_dir = os.path.join(home, ".icewm")
        os.makedirs(icewm_dir, exist_ok=True)
        os.makedirs(runtime, mode=0o700, exist_ok=True)
        with open(os.path.join(icewm_dir, "preferences"), "w") as f:
            f.write("ShowTaskBar=1\nTaskBarShowTray=1\nTaskBarAutoHide=0\nTaskBarShowClock=0\n"
                    "TaskBarShowMailboxStatus=0\nTaskBarShowCPUStatus=0\nTaskBarShowNetStatus=0\n"
                    "TaskBarShowMEMStatus=0\nTaskBarShowWorkspaces=0\nTaskBarShowStartMenu=0\n"
                    "ShowWorkspaceStatus=0\nShowSettingsMenu=0\nShowHelp=0\n"
                    'TitleFontNameXft="Noto Sans CJK JP:size=10"\n'
                    'NormalTaskBarFontNameXft="Noto Sans CJK JP:size=10"\n'
                    'ActiveTaskBarFontNameXft="Noto Sans CJK JP:size=10"\n')
        self.env.update({
            "HOME": home,
            "ICEWM_PRIVCFG": icewm_dir,
            "XDG_CONFIG_HOME": os.path.join(home, ".config"),
            "XDG_DATA_HOME": os.path.join(home, ".local", "share"),
            "XDG_CACHE_HOME": os.path.join(home, ".cache"),
            "XDG_RUNTIME_DIR": runtime,
        })
        self._x11 = None
        with self._log("icewm") as log:
            self.icewm = procs.start(["icewm", "--replace"], env=self.env, stdout=log, stderr=subprocess.STDOUT)
        wait_for(self.tray_selection_owned, timeout=START_TIMEOUT, what="icewm's system tray")
        wait_for(self.system_tray, timeout=START_TIMEOUT, what="icewm's SystemTray window")

    def _log(self, name):
        return open(os.path.join(self.workdir, f"{name}.log"), "wb")

    def _start_xvfb(self):
        read_fd, write_fd = os.pipe()
        try:
            with self._log("xvfb") as log:
                self.xvfb = self.procs.start(
                    ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", f"{self.WIDTH}x{self.HEIGHT}x24",
                     "-nolisten", "tcp", "-noreset"],
                    env=self.env, pass_fds=(write_fd,), stdout=log, stderr=subprocess.STDOUT)
        finally:
            os.close(write_fd)
        number = b""
        deadline = time.monotonic() + START_TIMEOUT
        with os.fdopen(read_fd, "rb", buffering=0) as pipe:
            while not number.endswith(b"\n"):
                left = deadline - time.monotonic()
                if left <= 0 or not select.select([pipe], [], [], left)[0]:
                    raise AssertionError("Xvfb did not tell its display number")
                piece = pipe.read(16)
                if not piece:
                    break
                number += piece
        number = number.strip().decode()
        if not number.isdigit():
            raise AssertionError(f"Xvfb did not start (said {number!r})")
        self.display = ":" + number
        self.env["DISPLAY"] = self.display

    # X helpers -------------------------------------------------------------------------

    def tray_selection_owned(self):
        """Whether a tray owns _NET_SYSTEM_TRAY_S0 on this display (asked through Xlib)."""
        if self._x11 is None:
            lib = ctypes.cdll.LoadLibrary(ctypes.util.find_library("X11") or "libX11.so.6")
            lib.XOpenDisplay.restype = ctypes.c_void_p
            lib.XOpenDisplay.argtypes = [ctypes.c_char_p]
            lib.XInternAtom.restype = ctypes.c_ulong
            lib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
            lib.XGetSelectionOwner.restype = ctypes.c_ulong
            lib.XGetSelectionOwner.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
            lib.XCloseDisplay.argtypes = [ctypes.c_void_p]
            self._x11 = lib
        dpy = self._x11.XOpenDisplay(self.display.encode())
        if not dpy:
            return False
        try:
            atom = self._x11.XInternAtom(dpy, b"_NET_SYSTEM_TRAY_S0", 0)
            return self._x11.XGetSelectionOwner(dpy, atom) != 0
        finally:
            self._x11.XCloseDisplay(dpy)

    def run(self, args, check=False, timeout=30, text=True):
        return subprocess.run(args, env=self.env, capture_output=True, text=text, timeout=timeout, check=check,
                              stdin=subprocess.DEVNULL)

    def xdotool(self, *args):
        return self.run(["xdotool", *args]).stdout.strip()

    def tree(self):
        return parse_tree(self.run(["xwininfo", "-root", "-tree"]).stdout)

    def system_tray(self):
        """icewm's SystemTray window as a tree row, or None."""
        for row in self.tree():
            if row[2] == '"SystemTray"':
                return row
        return None

    def tray_icons(self):
        """The icons in the tray. Only direct children of the SystemTray window are icons
        (icewm wraps each embedded client window in one of its own); each is given with the
        client window inside it."""
        rows = self.tree()
        icons = []
        for i, row in enumerate(rows):
            if row[2] != '"SystemTray"':
                continue
            depth = row[0]
            child_depth = None
            j = i + 1
            while j < len(rows) and rows[j][0] > depth:
                if child_depth is None:
                    child_depth = rows[j][0]
                if rows[j][0] == child_depth:
                    client = None
                    k = j + 1
                    while k < len(rows) and rows[k][0] > child_depth:
                        if client is None:
                            client = rows[k][1]
                        k += 1
                    _, wid, _, _, w, h, x, y = rows[j]
                    icons.append(TrayIcon(wid, client, x, y, w, h))
                j += 1
        return icons

    def program_tray_icons(self, pid):
        """The tray icons whose embedded window belongs to process pid."""
        return [icon for icon in self.tray_icons() if icon.client and self.window_pid(icon.client) == pid]

    def window_pid(self, wid):
        m = re.search(r"= (\d+)", self.xprop(wid, "_NET_WM_PID"))
        return int(m.group(1)) if m else None

    def xprop(self, wid, *props):
        return self.run(["xprop", "-id", str(wid), *props]).stdout

    def window_name(self, wid):
        out = self.xprop(wid, "-notype", "_NET_WM_NAME")
        m = re.search(r'= "(.*)"\s*$', out, re.S)
        if not m:
            return None
        return re.sub(r'\\(.)', r"\1", m.group(1))

    def window_types(self, wid):
        return self.xprop(wid, "-notype", "_NET_WM_WINDOW_TYPE")

    def window_info(self, wid):
        out = self.run(["xwininfo", "-id", str(wid)]).stdout

        def num(label):
            m = re.search(label + r":\s+(-?\d+)", out)
            return int(m.group(1)) if m else None

        if "Map State" not in out:
            return None
        return WindowInfo(str(wid), num("Absolute upper-left X"), num("Absolute upper-left Y"), num("Width"),
                          num("Height"), "IsViewable" in out,
                          bool(re.search(r"Override Redirect State:\s+yes", out)))

    def frame_extents(self, wid):
        """left, right, top, bottom of the window manager's frame around wid."""
        m = re.search(r"= (\d+), (\d+), (\d+), (\d+)", self.xprop(wid, "-notype", "_NET_FRAME_EXTENTS"))
        return tuple(int(v) for v in m.groups()) if m else None

    def size_hints(self, wid):
        """(min size, max size) of WM_NORMAL_HINTS; each (w, h) or None."""
        out = self.xprop(wid, "WM_NORMAL_HINTS")

        def size(kind):
            m = re.search(rf"program specified {kind} size: (\d+) by (\d+)", out)
            return (int(m.group(1)), int(m.group(2))) if m else None

        return size("minimum"), size("maximum")

    def window_icon(self, wid):
        """The largest image of the window's _NET_WM_ICON as a list of (r, g, b) of its
        opaque pixels."""
        out = self.xprop(wid, "-notype", "-f", "_NET_WM_ICON", "32c", "_NET_WM_ICON")
        values = [int(v) for v in re.findall(r"\d+", out.split("=", 1)[1])] if "=" in out else []
        best = []
        i = 0
        while i + 2 <= len(values):
            w, h = values[i], values[i + 1]
            argb = values[i + 2:i + 2 + w * h]
            i += 2 + w * h
            if len(argb) == w * h and w * h > len(best):
                best = [((v >> 16) & 255, (v >> 8) & 255, v & 255) for v in argb if (v >> 24) >= 200]
        return best

    def program_windows(self, pid):
        """The viewable windows of process pid, without override-redirect ones (tray icon,
        menus, tips)."""
        found = []
        for wid in self.xdotool("search", "--onlyvisible", "--pid", str(pid)).split():
            info = self.window_info(wid)
            if info and info.viewable and not info.override_redirect:
                found.append(info)
        return found

    def popup_menus(self, pid):
        """The viewable menus of process pid: its override-redirect windows other than tray
        icons and tool tips (Qt marks its menus as neither popup nor menu here)."""
        tray_clients = {icon.client for icon in self.tray_icons()}
        menus = []
        for wid in self.xdotool("search", "--onlyvisible", "--pid", str(pid)).split():
            if hex(int(wid)) in tray_clients:
                continue
            info = self.window_info(wid)
            if not info or not info.viewable or not info.override_redirect:
                continue
            if "TOOLTIP" in self.window_types(wid):
                continue
            menus.append(info)
        return menus

    def active_window(self):
        return self.xdotool("getactivewindow")

    def screenshot(self):
        out = self.run(["import", "-display", self.display, "-window", "root", "-depth", "8", "ppm:-"], text=False,
                       check=True, timeout=60)
        return Image(out.stdout)

    def pointer(self):
        m = re.match(r"x:(-?\d+) y:(-?\d+)", self.xdotool("getmouselocation"))
        return (int(m.group(1)), int(m.group(2))) if m else None

    def click(self, x, y, button):
        # (xdotool's own --sync can wait for a motion that never comes when the pointer is there.)
        self.xdotool("mousemove", str(x), str(y))
        wait_for(lambda: self.pointer() == (x, y), what=f"the pointer at {x},{y}")
        self.xdotool("click", str(button))

    def key(self, *keys):
        self.xdotool("key", "--delay", "50", *keys)


class RouterSim:
    """tolvane-router-sim on a free loopback port, with its record of requests."""

    def __init__(self, procs, workdir, *options, name="sim"):
        self.record = os.path.join(workdir, f"{name}-record.txt")
        out_path = os.path.join(workdir, f"{name}.out")
        with open(out_path, "wb") as out:
            self.proc = procs.start(
                [os.path.join(BIN_DIR, "tolvane-router-sim"), "--port", "0", "--record", self.record, *options],
                env=base_env(), stdout=out, stderr=subprocess.STDOUT)

        def listening():
            if self.proc.poll() is not None:
                raise AssertionError(f"simulator ended with {self.proc.returncode}: {open(out_path).read()!r}")
            with open(out_path, encoding="utf-8", errors="replace") as f:
                return re.search(r"listening on 127\.0\.0\.1:(\d+)", f.read())

        self.port = int(wait_for(listening, timeout=START_TIMEOUT, what="the simulator").group(1))
        self.address = f"127.0.0.1:{self.port}"

    def records(self):
        """The requests answered so far: dicts with time, method, target, auth, state, status."""
        try:
            with open(self.record, encoding="utf-8") as f:
                lines = [line.rstrip("\n") for line in f if line.strip()]
        except FileNotFoundError:
            return []
        rows = []
        for line in lines:
            fields = line.split("\t")
            row = {"time": fields[0], "method": fields[1], "target": fields[2]}
            for field in fields[3:]:
                key, _, value = field.partition("=")
                row[key] = value
            rows.append(row)
        return rows

    def router_requests(self):
        return [r for r in self.records() if not r["target"].startswith("/sim/")]


def read_ini(path):
    """A settings file as {section: {key: value}}; it must be CP932 text with CRLF lines."""
    with open(path, "rb") as f:
        raw = f.read()
    text = raw.decode("cp932")
    sections = {}
    current = None
    for line in text.split("\r\n"):
        if "\n" in line or "\r" in line:
            raise AssertionError(f"settings file line not ended by CRLF: {line!r}")
        stripped = line.strip()
        if stripped.startswith("[") and stripped.endswith("]"):
            current = sections.setdefault(stripped[1:-1], {})
        elif "=" in line and current is not None:
            key, _, value = line.partition("=")
            current[key.strip()] = value
    return sections


def write_ini(path, sections):
    lines = []
    for section, keys in sections.items():
        lines.append(f"[{section}]")
        lines.extend(f"{key}={value}" for key, value in keys.items())
    with open(path, "wb") as f:
        f.write(("\r\n".join(lines) + "\r\n").encode("cp932"))


class Program:
    """A copy of meskudo in its own folder, so that its settings file is its own."""

    def __init__(self, procs, desktop, workdir):
        self.procs = procs
        self.desktop = desktop
        self.dir = os.path.join(workdir, "app")
        os.makedirs(self.dir, exist_ok=True)
        for name in ("meskudo", "meskudo.html"):
            shutil.copy2(os.path.join(BIN_DIR, name), self.dir)
        self.exe = os.path.join(self.dir, "meskudo")
        self.ini = os.path.join(self.dir, "meskudo.ini")
        self.header_file = os.path.join(self.dir, "header.txt")
        self.proc = None
        self.runs = 0

    def write_settings(self, sections):
        write_ini(self.ini, sections)

    def settings(self):
        return read_ini(self.ini)

    def start(self):
        self.runs += 1
        env = dict(self.desktop.env)
        env["QT_QPA_PLATFORM"] = "xcb"
        if env.get("ASAN_OPTIONS"):
            # In a sanitizer build: libxkbcommon-x11 hands strndup a string that is not
            # terminated (its length is right) while Qt opens the display; the strict check
            # reports that system library, not this program. The later setting wins.
            env["ASAN_OPTIONS"] += ":strict_string_checks=0"
        log = open(os.path.join(os.path.dirname(self.dir), f"meskudo-{self.runs}.log"), "wb")
        self.proc = self.procs.start([self.exe], env=env, cwd=self.dir, stdout=log, stderr=subprocess.STDOUT)
        log.close()
        return self.proc

    @property
    def pid(self):
        return self.proc.pid

    def wait_exit(self, timeout=STEP_TIMEOUT):
        return self.proc.wait(timeout)

    def alive(self):
        return self.proc is not None and self.proc.poll() is None

    def _check_alive(self):
        if not self.alive():
            raise AssertionError(f"meskudo ended unexpectedly with {self.proc.returncode}")

    def main_windows(self):
        """The program's mapped, managed top-level windows of normal type."""
        self._check_alive()
        # Qt lists a window's own type first and adds "normal" after it for older window managers.
        return [w for w in self.desktop.program_windows(self.pid)
                if re.search(r"= _NET_WM_WINDOW_TYPE_NORMAL\b", self.desktop.window_types(w.wid))]

    def main_window(self):
        windows = self.main_windows()
        return windows[0] if len(windows) == 1 else None

    def wait_main_window(self, caption=None, timeout=STEP_TIMEOUT):
        """Waits until the main window is mapped (with caption, when given) and returns it."""
        seen = []

        def probe():
            window = self.main_window()
            if window is None:
                return None
            name = self.desktop.window_name(window.wid)
            seen.append(name)
            return window if caption is None or name == caption else None

        what = "the main window" + (f" with caption {caption!r}" if caption is not None else "")
        try:
            return wait_for(probe, timeout=timeout, what=what)
        except Timeout as error:
            raise Timeout(f"{error}; captions seen: {seen[-3:]}") from None

    def tray_icons(self):
        self._check_alive()
        return self.desktop.program_tray_icons(self.pid)

    def wait_tray_icon(self, timeout=STEP_TIMEOUT):
        return wait_for(lambda: (lambda icons: icons[0] if len(icons) == 1 else None)(self.tray_icons()),
                        timeout=timeout, what="the program's tray icon")

    def tray_icon_colour(self, icon):
        shot = self.desktop.screenshot()
        return dominant_icon_colour(shot.pixels(icon.x, icon.y, icon.width, icon.height))

    def wait_tray_icon_colour(self, colour, timeout=STEP_TIMEOUT):
        """Waits until the tray icon, as the screen shows it, is mostly of the state colour."""
        seen = []

        def probe():
            icons = self.tray_icons()
            if len(icons) != 1:
                seen.append(("icons", len(icons)))
                return None
            found = self.tray_icon_colour(icons[0])
            seen.append(found)
            return icons[0] if found == colour else None

        try:
            return wait_for(probe, timeout=timeout, interval=0.3, what=f"a {colour} tray icon")
        except Timeout as error:
            raise Timeout(f"{error}; seen: {seen[-5:]}") from None

    def open_tray_menu(self, button):
        """Clicks the tray icon at its place and waits for the tray menu."""
        icon = self.wait_tray_icon()
        self.desktop.click(*icon.centre, button)
        return wait_for(lambda: self.popup_menu(), what="the tray menu")

    def popup_menu(self):
        menus = self.desktop.popup_menus(self.pid)
        return menus[0] if len(menus) == 1 else None

    def choose_from_tray_menu(self, key, button=3):
        menu = self.open_tray_menu(button)
        self.desktop.key(key)
        wait_for(lambda: self.popup_menu() is None, what="the tray menu to close")
        return menu

    def activate(self, window):
        """Gives the window the keyboard focus, as a click on its title would."""
        def active():
            if self.desktop.active_window() == window.wid:
                return True
            self.desktop.xdotool("windowactivate", window.wid)
            return False

        wait_for(active, what="the main window to be active")

    def menu_command(self, window, menu_key, item_key):
        """Alt + the menu's accelerator, then the item's accelerator."""
        self.activate(window)
        self.desktop.key(f"alt+{menu_key}")
        wait_for(lambda: self.popup_menu(), what=f"the menu of alt+{menu_key}")
        self.desktop.key(item_key)
        wait_for(lambda: self.popup_menu() is None, what="the menu to close")

    def size_button(self, window):
        """Centre of the size switch (ToolBar2's one button) inside the window, found by the
        blue title bars its picture draws; None when the window does not show it."""
        shot = self.desktop.screenshot()
        found = [(x, y) for y in range(window.y, window.y + window.height)
                 for x in range(window.x, window.x + window.width)
                 if 0 <= x < shot.width and 0 <= y < shot.height and _near(shot.pixel(x, y), (0x20, 0x50, 0xC0))]
        if len(found) < 6:
            return None
        return (sum(p[0] for p in found) // len(found), sum(p[1] for p in found) // len(found))

    def frame_position(self, window):
        """Top-left of the window manager's frame: where the program places its window."""
        left, _, top, _ = self.desktop.frame_extents(window.wid)
        return window.x - left, window.y - top


def default_settings(sim_address, **overrides):
    settings = {
        "Top": "100",
        "Left": "100",
        "Height": "342",
        "Width": "506",
        "UserID": "root",
        "Password": "password",
        "IP": sim_address,
        "Timer": "100",
        "Screen": "1",
        "NomalScreenSize": "1",
    }
    settings.update({k: str(v) for k, v in overrides.items()})
    return {"Settings": settings}


class Scenario(unittest.TestCase):
    """Base of every scenario: its own folder, desktop and processes, all gone afterwards."""

    def setUp(self):
        if not BIN_DIR or not os.path.exists(os.path.join(BIN_DIR, "meskudo")):
            self.fail("TOLVANE_BIN_DIR must name the folder with meskudo and tolvane-router-sim")
        self.workdir = tempfile.mkdtemp(prefix="tolvane-e2e-")
        self.addCleanup(self._remove_workdir)
        self.procs = Processes()
        self.addCleanup(self._keep_artifacts)
        self.addCleanup(self.procs.stop_all)
        folder = self._artifacts_folder()
        if folder:
            # Only what this run leaves: nothing from an earlier run of the scenario.
            shutil.rmtree(folder, ignore_errors=True)
            os.makedirs(folder)
        self.desktop = Desktop(self.procs, self.workdir)

    def start_sim(self, *options):
        return RouterSim(self.procs, self.workdir, *options)

    def new_program(self):
        return Program(self.procs, self.desktop, self.workdir)

    def artifact_path(self, name):
        """Where a file kept for people to look at goes (the scenario's artifacts folder)."""
        folder = self._artifacts_folder()
        return os.path.join(folder, name) if folder else os.path.join(self.workdir, name)

    def save_screenshot(self, name):
        return self.desktop.screenshot().save_png(self.artifact_path(name))

    def _artifacts_folder(self):
        if not ARTIFACTS_DIR:
            return None
        folder = os.path.join(ARTIFACTS_DIR, self.id().split(".", 1)[-1])
        os.makedirs(folder, exist_ok=True)
        return folder

    def _keep_artifacts(self):
        # Small files that tell what happened: the logs, records, settings and reply headers.
        folder = self._artifacts_folder()
        if not folder:
            return
        for root, _, files in os.walk(self.workdir):
            for name in files:
                if name.endswith((".log", ".txt", ".ini", ".out", ".png")):
                    rel = os.path.relpath(os.path.join(root, name), self.workdir).replace(os.sep, "_")
                    shutil.copy2(os.path.join(root, name), os.path.join(folder, rel))

    def _remove_workdir(self):
        shutil.rmtree(self.workdir, ignore_errors=True)


# A Wayland desktop ---------------------------------------------------------------------

NOBODY = 65534


def as_runner():
    """The command prefix that runs a program of a Wayland scenario: as user nobody when the
    tests run as root (sway refuses to run as root), as the caller otherwise."""
    if os.geteuid() != 0:
        return []
    return ["setpriv", f"--reuid={NOBODY}", f"--regid={NOBODY}", "--clear-groups"]


def give_to_runner(path):
    """Makes a scenario's folder and all in it the runner's, when that is another user."""
    if os.geteuid() != 0:
        return
    for root, dirs, files in os.walk(path):
        os.chown(root, NOBODY, NOBODY)
        for name in dirs + files:
            os.chown(os.path.join(root, name), NOBODY, NOBODY, follow_symlinks=False)


class SwayDesktop:
    """sway on its headless backend (a 1024x768 output, no input device) with waybar as its
    bar and StatusNotifierItem tray, on a session bus of its own; screenshots through grim,
    clicks through a virtual pointer (wl_pointer.py)."""

    WIDTH, HEIGHT = 1024, 768
    BAR_HEIGHT = 30

    def __init__(self, procs, workdir):
        self.procs = procs
        self.workdir = workdir
        home = os.path.join(workdir, "home")
        runtime = os.path.join(workdir, "runtime")
        config = os.path.join(home, ".config")
        os.makedirs(os.path.join(config, "sway"), exist_ok=True)
        os.makedirs(os.path.join(config, "waybar"), exist_ok=True)
        os.makedirs(runtime, mode=0o700, exist_ok=True)
        with open(os.path.join(config, "sway", "config"), "w") as f:
            f.write(f"output HEADLESS-1 resolution {self.WIDTH}x{self.HEIGHT}\ndefault_border none\n"
                    "bar {\n  swaybar_command waybar\n}\n")
        with open(os.path.join(config, "waybar", "config"), "w") as f:
            f.write('{"layer": "top", "position": "top", "height": %d, "modules-right": ["tray"],'
                    ' "tray": {"icon-size": 22, "spacing": 4}}\n' % self.BAR_HEIGHT)
        give_to_runner(workdir)
        self.env = base_env()
        self.env.update({
            "HOME": home,
            "XDG_CONFIG_HOME": config,
            "XDG_DATA_HOME": os.path.join(home, ".local", "share"),
            "XDG_CACHE_HOME": os.path.join(home, ".cache"),
            "XDG_RUNTIME_DIR": runtime,
            "WLR_BACKENDS": "headless",
            "WLR_LIBINPUT_NO_DEVICES": "1",
            "WLR_RENDERER": "pixman",
            "XDG_CURRENT_DESKTOP": "sway",
            # GTK (waybar) would have the bus start the accessibility bus, which outlives it.
            "NO_AT_BRIDGE": "1",
        })
        self._start_bus()
        with open(os.path.join(workdir, "sway.log"), "wb") as log:
            self.sway = procs.start(as_runner() + ["sway"], env=self.env, stdout=log, stderr=subprocess.STDOUT)

        def sockets():
            if self.sway.poll() is not None:
                with open(os.path.join(workdir, "sway.log"), encoding="utf-8", errors="replace") as f:
                    raise AssertionError(f"sway ended with {self.sway.returncode}: {f.read()[-2000:]}")
            names = os.listdir(runtime)
            wayland = [n for n in names if n.startswith("wayland-") and not n.endswith(".lock")]
            ipc = [n for n in names if n.startswith("sway-ipc.")]
            return (wayland[0], ipc[0]) if wayland and ipc else None

        wayland, ipc = wait_for(sockets, timeout=START_TIMEOUT, what="sway's sockets")
        self.env["WAYLAND_DISPLAY"] = wayland
        self.env["SWAYSOCK"] = os.path.join(runtime, ipc)
        wait_for(self.tray_watcher_there, timeout=START_TIMEOUT, what="waybar's tray on the bus")

    def _start_bus(self):
        read_fd, write_fd = os.pipe()
        try:
            self.procs.start(as_runner() + ["dbus-daemon", "--session", "--nofork", "--nopidfile",
                                            f"--print-address={write_fd}"],
                             env=self.env, pass_fds=(write_fd,), stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL)
        finally:
            os.close(write_fd)
        with os.fdopen(read_fd, "rb", buffering=0) as pipe:
            if not select.select([pipe], [], [], START_TIMEOUT)[0]:
                raise AssertionError("dbus-daemon did not tell its address")
            self.env["DBUS_SESSION_BUS_ADDRESS"] = pipe.readline().decode().strip()

    def run(self, args, check=False, timeout=30, text=True):
        return subprocess.run(as_runner() + args, env=self.env, capture_output=True, text=text, timeout=timeout,
                              check=check, stdin=subprocess.DEVNULL)

    def tray_watcher_there(self):
        out = self.run(["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus", "/",
                        "org.freedesktop.DBus.NameHasOwner", "string:org.kde.StatusNotifierWatcher"])
        return "boolean true" in out.stdout

    def screenshot(self):
        out = self.run(["grim", "-t", "ppm", "-"], text=False, check=True, timeout=60)
        return Image(out.stdout)

    def tree(self):
        import json
        return json.loads(self.run(["swaymsg", "-t", "get_tree", "-r"], check=True).stdout)

    def windows(self, pid):
        """The (app_id, name) of the toplevel windows of process pid."""
        found = []

        def walk(node):
            if node.get("pid") == pid and node.get("type") in ("con", "floating_con"):
                found.append((node.get("app_id"), node.get("name")))
            for child in node.get("nodes", []) + node.get("floating_nodes", []):
                walk(child)

        walk(self.tree())
        return found

    def pointer(self, *steps):
        """Starts the virtual pointer through the steps (see wl_pointer.py); the caller ends it."""
        script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "wl_pointer.py")
        return subprocess.Popen(as_runner() + ["/usr/bin/python3", script, *steps], env=self.env,
                                stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)


class WaylandProgram(Program):
    """meskudo as a Wayland client of the scenario's sway."""

    def start(self):
        self.runs += 1
        give_to_runner(self.dir)
        env = dict(self.desktop.env)
        env["QT_QPA_PLATFORM"] = "wayland"
        log = open(os.path.join(os.path.dirname(self.dir), f"meskudo-{self.runs}.log"), "wb")
        self.proc = self.procs.start(as_runner() + [self.exe], env=env, cwd=self.dir, stdout=log,
                                     stderr=subprocess.STDOUT)
        log.close()
        return self.proc

    @property
    def pid(self):
        return self.proc.pid


class WaylandScenario(Scenario):
    """A scenario on headless sway with waybar instead of Xvfb with icewm."""

    def setUp(self):
        if not BIN_DIR or not os.path.exists(os.path.join(BIN_DIR, "meskudo")):
            self.fail("TOLVANE_BIN_DIR must name the folder with meskudo and tolvane-router-sim")
        self.workdir = tempfile.mkdtemp(prefix="tolvane-e2e-")
        self.addCleanup(self._remove_workdir)
        self.procs = Processes()
        self.addCleanup(self._keep_artifacts)
        self.addCleanup(self.procs.stop_all)
        folder = self._artifacts_folder()
        if folder:
            shutil.rmtree(folder, ignore_errors=True)
            os.makedirs(folder)
        self.desktop = SwayDesktop(self.procs, self.workdir)

    def new_program(self):
        return WaylandProgram(self.procs, self.desktop, self.workdir)
