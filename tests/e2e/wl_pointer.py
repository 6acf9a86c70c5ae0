"""Real pointer clicks on a wlroots compositor (sway) that has no input device, as a headless
one has none: a small Wayland client that creates a virtual pointer
(zwlr_virtual_pointer_v1) and moves and clicks it. Speaks the Wayland wire protocol itself,
so it needs nothing but Python.

    python3 wl_pointer.py STEP ...     STEP: X,Y[,BUTTON] or "wait"
                                       BUTTON: left, right, middle (pressed and released)

Each step moves the pointer to X, Y (on an output of 1024x768 unless WL_POINTER_EXTENT=WxH
says otherwise) and clicks BUTTON there; the steps are half a second apart, so that what a
click opened is there for the next one. The pointer goes when the client ends (after
WL_POINTER_LINGER seconds), and a menu with it: "wait" holds the pointer until a line comes on
standard input, so that the caller can look at what the clicks before it opened; the steps on
that line (separated by blanks) come next.
"""

import os
import socket
import struct
import sys
import time

BUTTONS = {"left": 0x110, "right": 0x111, "middle": 0x112}


class Connection:
    def __init__(self, path):
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.sock.connect(path)
        self.next_id = 2  # 1 is wl_display
        self.buffer = b""
        self.globals = {}
        self.handlers = {}

    def new_id(self):
        self.next_id += 1
        return self.next_id - 1

    def send(self, obj, opcode, payload=b""):
        size = 8 + len(payload)
        self.sock.sendall(struct.pack("<II", obj, (size << 16) | opcode) + payload)

    def read_events(self, until_done=None, timeout=5.0):
        deadline = time.monotonic() + timeout
        self.sock.settimeout(0.2)
        while True:
            while len(self.buffer) >= 8:
                obj, word = struct.unpack("<II", self.buffer[:8])
                size, opcode = word >> 16, word & 0xFFFF
                if len(self.buffer) < size:
                    break
                body, self.buffer = self.buffer[8:size], self.buffer[size:]
                handler = self.handlers.get(obj)
                if handler:
                    handler(opcode, body)
                if obj == 1 and opcode == 0:  # wl_display.error
                    _, code = struct.unpack("<II", body[:8])
                    raise RuntimeError(f"wayland error {code}: {string_at(body, 8)[0]!r}")
            if until_done and until_done():
                return
            if time.monotonic() > deadline:
                raise TimeoutError("no answer from the compositor")
            try:
                data = self.sock.recv(65536)
            except socket.timeout:
                continue
            if not data:
                raise RuntimeError("the compositor closed the connection")
            self.buffer += data

    def roundtrip(self):
        callback = self.new_id()
        done = []
        self.handlers[callback] = lambda opcode, body: done.append(True)
        self.send(1, 0, struct.pack("<I", callback))  # wl_display.sync
        self.read_events(until_done=lambda: done)


def pack_string(text):
    raw = text.encode() + b"\0"
    padded = raw + b"\0" * ((4 - len(raw) % 4) % 4)
    return struct.pack("<I", len(raw)) + padded


def string_at(body, offset):
    (length,) = struct.unpack("<I", body[offset:offset + 4])
    text = body[offset + 4:offset + 4 + length - 1].decode()
    return text, offset + 4 + ((length + 3) // 4) * 4


def parse(args):
    steps = []
    for arg in args:
        if arg == "wait":
            steps.append(None)
            continue
        parts = arg.split(",")
        steps.append((int(parts[0]), int(parts[1]), parts[2] if len(parts) > 2 else None))
    return steps


def main():
    if len(sys.argv) < 2:
        print(__doc__, file=sys.stderr)
        return 64
    steps = parse(sys.argv[1:])
    width, height = (int(v) for v in os.environ.get("WL_POINTER_EXTENT", "1024x768").split("x"))
    path = os.path.join(os.environ["XDG_RUNTIME_DIR"], os.environ.get("WAYLAND_DISPLAY", "wayland-0"))
    conn = Connection(path)

    registry = conn.new_id()

    def on_global(opcode, body):
        if opcode == 0:
            (name,) = struct.unpack("<I", body[:4])
            interface, offset = string_at(body, 4)
            (version,) = struct.unpack("<I", body[offset:offset + 4])
            conn.globals[interface] = (name, version)

    conn.handlers[registry] = on_global
    conn.send(1, 1, struct.pack("<I", registry))  # wl_display.get_registry
    conn.roundtrip()
    interface = "zwlr_virtual_pointer_manager_v1"
    if interface not in conn.globals:
        print("the compositor offers no virtual pointer", file=sys.stderr)
        return 1
    name, version = conn.globals[interface]
    manager = conn.new_id()
    conn.send(registry, 0, struct.pack("<I", name) + pack_string(interface) + struct.pack("<II", 1, manager))
    pointer = conn.new_id()
    conn.send(manager, 0, struct.pack("<II", 0, pointer))  # create_virtual_pointer(seat: default)
    conn.roundtrip()
    time.sleep(0.2)  # the seat gains its pointer; clients bind it

    def now():
        return int(time.monotonic() * 1000) & 0xFFFFFFFF

    while steps:
        step = steps.pop(0)
        if step is None:
            print("waiting", flush=True)
            steps = parse(sys.stdin.readline().split()) + steps
            continue
        x, y, button = step
        conn.send(pointer, 1, struct.pack("<IIIII", now(), x, y, width, height))  # motion_absolute
        conn.send(pointer, 4)  # frame
        conn.roundtrip()
        time.sleep(0.2)
        if button:
            code = BUTTONS[button]
            conn.send(pointer, 2, struct.pack("<III", now(), code, 1))  # pressed
            conn.send(pointer, 4)
            conn.roundtrip()
            time.sleep(0.05)
            conn.send(pointer, 2, struct.pack("<III", now(), code, 0))  # released
            conn.send(pointer, 4)
            conn.roundtrip()
        time.sleep(0.5)
    # Kept for a moment: a menu that the click opened stays while the pointer is there.
    time.sleep(float(os.environ.get("WL_POINTER_LINGER", "0.5")))
    return 0


if __name__ == "__main__":
    sys.exit(main())
