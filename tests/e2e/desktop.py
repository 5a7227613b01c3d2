"""Drives the real program as a person would: X input through xdotool, screenshots through
ImageMagick's import, and what the program shows read back through the accessibility bus
(AT-SPI). Nothing here calls into the program's code.

Meant to run inside tests/e2e/xsession (its own X server and session bus), itself inside
tests/e2e/offline-netns (no way out to the network).
"""

import collections
import os
import struct
import subprocess
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
import pyatspi  # noqa: E402  (after the version pin above)
from gi.repository import Atspi  # noqa: E402


class Failure(Exception):
    """What the user would have seen go wrong, in words."""


def main(usage, scenario, done=None):
    """Runs a scenario as a script: `script BINARY OUTPUT_FOLDER`; 0 when it worked."""
    if len(sys.argv) != 3:
        print(usage, file=sys.stderr)
        return 2
    binary, out = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    os.makedirs(out, exist_ok=True)
    try:
        scenario(binary, out)
    except Failure as failure:
        print(f"FAILED: {failure}", file=sys.stderr)
        return 1
    if done:
        done()
    return 0


def wait_for(what, probe, timeout=30.0, interval=0.1):
    """Polls probe() until it gives something true; returns it. Raises Failure naming `what`
    and the last value seen when the time is up."""
    deadline = time.monotonic() + timeout
    last = None
    while True:
        try:
            last = probe()
        except Failure:
            raise
        except Exception as error:  # a control may vanish between two calls
            last = error
        if last and not isinstance(last, Exception):
            return last
        if time.monotonic() > deadline:
            raise Failure(f"timed out after {timeout:.0f} s waiting for {what} (last seen: {last!r})")
        time.sleep(interval)


def run(*args, **kwargs):
    return subprocess.run(args, check=True, capture_output=True, **kwargs)


# --- X input ---------------------------------------------------------------------------------

def xdotool(*args):
    run("xdotool", *[str(a) for a in args])


def pointer():
    fields = dict(f.split(":") for f in run("xdotool", "getmouselocation").stdout.decode().split())
    return int(fields["x"]), int(fields["y"])


def move_to(x, y):
    # --sync waits for the pointer to arrive, and for a long while when it is already there.
    if pointer() != (x, y):
        xdotool("mousemove", "--sync", x, y)


def click_at(x, y):
    move_to(x, y)
    xdotool("click", 1)


def type_text(text):
    # One key at a time with a pause, as a fast typist would; the Hungarian keymap holds every
    # letter, so none has to be remapped on the fly.
    xdotool("type", "--delay", 40, "--", text)


def key(*names):
    xdotool("key", "--delay", 40, *names)


# --- screen ----------------------------------------------------------------------------------

def grab(rect, path=None):
    """The screen's pixels inside rect (x, y, w, h) as (width, height, rgb bytes); also written
    to path (any format import knows by its extension) when given."""
    x, y, w, h = rect
    geometry = f"{w}x{h}+{x}+{y}"
    if path:
        run("import", "-window", "root", "-crop", geometry, "+repage", path)
    ppm = run("import", "-window", "root", "-crop", geometry, "+repage", "-depth", "8",
              "ppm:-").stdout
    return parse_ppm(ppm)


def parse_ppm(data):
    fields = []
    pos = 0
    while len(fields) < 4:
        while data[pos:pos + 1].isspace():
            pos += 1
        if data[pos:pos + 1] == b"#":
            pos = data.index(b"\n", pos)
            continue
        end = pos
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[pos:end])
        pos = end
    pos += 1  # the single blank after the maximum value
    if fields[0] != b"P6" or int(fields[3]) != 255:
        raise Failure(f"unexpected screenshot format {fields[0]!r} {fields[3]!r}")
    width, height = int(fields[1]), int(fields[2])
    return width, height, data[pos:pos + width * height * 3]


def colours(image):
    _, _, rgb = image
    return collections.Counter(rgb[i:i + 3] for i in range(0, len(rgb), 3))


def palette(image, share=0.0002):
    """The colours that cover at least that share of the picture: the map's own colours."""
    width, height, _ = image
    return [tuple(c) for c, n in colours(image).most_common(64) if n >= width * height * share]


def _near(colour, palette, tolerance=12):
    return any(all(abs(a - b) <= tolerance for a, b in zip(colour, p)) for p in palette)


def route_pixels(image, palette):
    """How many pixels show pure red at half opacity over one of the palette's colours, the way
    the route is drawn. Over any colour c that gives ((c.r + 255) / 2, c.g / 2, c.b / 2); the
    map's own red line and its edges do not fit that, wherever the view has moved."""
    total = 0
    for colour, n in colours(image).items():
        under = (2 * colour[0] - 255, 2 * colour[1], 2 * colour[2])
        if min(under) < -12 or max(under) > 267 or _near(colour, palette):
            continue
        if _near(under, palette):
            total += n
    return total


def mean_difference(a, b):
    """Mean absolute difference per channel of two pictures of the same size."""
    if a[:2] != b[:2]:
        raise Failure(f"pictures of different sizes: {a[0]}x{a[1]} and {b[0]}x{b[1]}")
    pa, pb = a[2], b[2]
    return sum(abs(x - y) for x, y in zip(pa, pb)) / len(pa)


# --- accessibility ---------------------------------------------------------------------------

def states(acc):
    return acc.getState()


def showing(acc):
    return states(acc).contains(pyatspi.STATE_SHOWING)


def sensitive(acc):
    return states(acc).contains(pyatspi.STATE_SENSITIVE)


def extents(acc):
    e = acc.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    return e.x, e.y, e.width, e.height


def centre(acc):
    x, y, w, h = extents(acc)
    return x + w // 2, y + h // 2


def click(acc):
    click_at(*centre(acc))


def hover(acc):
    move_to(*centre(acc))


def text_of(acc):
    try:
        return acc.queryText().getText(0, -1)
    except NotImplementedError:
        return None


def descendants(acc):
    for i in range(acc.childCount):
        child = acc.getChildAtIndex(i)
        if child is None:
            continue
        yield child
        yield from descendants(child)


class Program:
    """The real program, started in the current session, found on the accessibility bus."""

    def __init__(self, binary, name="Trelvanto", extra_env=None, args=(), output=None):
        """output: a file that takes the program's standard output and error."""
        env = dict(os.environ)
        env["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "1"
        env["QT_QPA_PLATFORM"] = "xcb"
        # In a sanitizer build: libxkbcommon-x11 hands strndup a keymap name that is not
        # NUL-terminated, which strict string checks take for an overflow on every start on X.
        if env.get("ASAN_OPTIONS"):
            env["ASAN_OPTIONS"] += ":strict_string_checks=0"
        env.update(extra_env or {})
        self.name = name
        self.process = subprocess.Popen([binary, *args], env=env, stdout=output,
                                        stderr=subprocess.STDOUT if output else None)
        self.app = wait_for(f"{name} on the accessibility bus", self._find_app, timeout=60)

    def _find_app(self):
        self.check_running()
        desktop = pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            app = desktop.getChildAtIndex(i)
            if app is not None and app.name == self.name and app.get_process_id() == self.process.pid:
                return app
        return None

    def check_running(self):
        code = self.process.poll()
        if code is not None:
            raise Failure(f"{self.name} ended unexpectedly with exit status {code}")

    def find(self, role, name, within=None, visible=True):
        """The first control of that role and accessible name (among those showing, unless
        visible is False), or None."""
        self.check_running()
        root = within or self.app
        root.clear_cache()
        for acc in descendants(root):
            if acc.getRole() == role and acc.name == name and (not visible or showing(acc)):
                return acc
        return None

    def wait_find(self, role, name, within=None, timeout=30):
        label = Atspi.role_get_name(role)
        return wait_for(f"{label} \"{name}\"", lambda: self.find(role, name, within), timeout)

    def window(self, title, role=pyatspi.ROLE_DIALOG):
        """A top-level window of the program by its title, while it shows."""
        self.check_running()
        self.app.clear_cache()
        for i in range(self.app.childCount):
            top = self.app.getChildAtIndex(i)
            if top is not None and top.name == title and showing(top) and top.getRole() == role:
                return top
        return None

    def description(self, role, name):
        acc = self.find(role, name)
        if acc is None:
            return None
        acc.clear_cache()
        return acc.description

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()


# --- JPEG ------------------------------------------------------------------------------------

def jpeg_facts(path):
    """What the file's markers say: JFIF or not, the frame type and the size."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:2] != b"\xff\xd8":
        raise Failure(f"{path} does not start as a JPEG file")
    facts = {"jfif": False, "frame": None, "width": None, "height": None, "components": None,
             "bytes": len(data)}
    pos = 2
    while pos + 4 <= len(data):
        if data[pos] != 0xFF:
            raise Failure(f"{path}: no marker at byte {pos}")
        marker = data[pos + 1]
        if marker == 0xD9 or marker == 0xDA:  # end of image, start of scan: headers are over
            break
        length = struct.unpack(">H", data[pos + 2:pos + 4])[0]
        body = data[pos + 4:pos + 2 + length]
        if marker == 0xE0 and body[:5] == b"JFIF\0":
            facts["jfif"] = True
        if 0xC0 <= marker <= 0xCF and marker not in (0xC4, 0xC8, 0xCC):
            facts["frame"] = marker
            facts["height"], facts["width"] = struct.unpack(">HH", body[1:5])
            facts["components"] = body[5]
        pos += 2 + length
    return facts
