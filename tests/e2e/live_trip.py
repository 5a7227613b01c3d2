#!/usr/bin/python3
"""A trip planned with live data, end to end: a small feed of one bus line is installed, a GTFS
Realtime server of the test's own on 127.0.0.1 says every trip of it is three minutes late and
where its buses are, and the program, pointed at it with --realtime and given a key in the
environment, plans a trip through the window. The route's info window must give the delay, the
map must show the line's buses in its colour, and the key must appear in none of the program's
output.

usage: live_trip.py TRELVANTO_BINARY TIMETABLE_TOOL OUTPUT_FOLDER

Runs inside tests/e2e/offline-netns and tests/e2e/xsession (see CMakeLists.txt). Screenshots
and the program's output are left in OUTPUT_FOLDER; on failure also failure.png.
"""

import datetime
import http.server
import os
import struct
import subprocess
import sys
import threading
import time
import zoneinfo

import desktop as d
from desktop import Failure, pyatspi

KEY = "e2e-Kulcs-7f3a9c1d"
ZONE = zoneinfo.ZoneInfo("Europe/Budapest")
# One bus line across the city centre, every 10 minutes all day, 5 minutes between stops.
STOPS = [("S1", "Kísérleti tér", 47.4960, 19.0380),
         ("S2", "Próbaház", 47.5010, 19.0530),
         ("S3", "Mintakert utca", 47.5060, 19.0680)]
LINE, LINE_COLOUR = "77", (0xC0, 0x00, 0xC0)
DELAY_SECS = 180
# A badge is some 20x16 pixels of the line's colour; the faded background line under the route
# gives next to none of it exactly.
MIN_BADGE_PIXELS = 80


def step(text):
    print(f"[{time.strftime('%H:%M:%S')}] {text}", flush=True)


# --- the feed --------------------------------------------------------------------------------

def trip_minutes():
    return range(0, 24 * 60, 10)


def trip_id(minute):
    return f"T{minute // 60:02d}{minute % 60:02d}"


def write_feed(folder):
    today = datetime.datetime.now(ZONE).date()
    day = lambda d: d.strftime("%Y%m%d")  # noqa: E731
    clock = lambda m: f"{m // 60:02d}:{m % 60:02d}:00"  # noqa: E731
    files = {
        "agency.txt": "agency_id,agency_name,agency_url,agency_timezone\n"
                      "P,Próba Közlekedési Zrt.,https://example.invalid/,Europe/Budapest\n",
        "stops.txt": "stop_id,stop_name,stop_lat,stop_lon\n"
                     + "".join(f"{i},{n},{lat},{lon}\n" for i, n, lat, lon in STOPS),
        "routes.txt": "route_id,agency_id,route_short_name,route_long_name,route_type,"
                      "route_color,route_text_color\n"
                      f"R77,P,{LINE},,3,{''.join(f'{c:02X}' for c in LINE_COLOUR)},FFFFFF\n",
        "calendar.txt": "service_id,monday,tuesday,wednesday,thursday,friday,saturday,sunday,"
                        "start_date,end_date\n"
                        f"ALL,1,1,1,1,1,1,1,{day(today - datetime.timedelta(days=7))},"
                        f"{day(today + datetime.timedelta(days=60))}\n",
        "trips.txt": "route_id,service_id,trip_id,trip_headsign\n"
                     + "".join(f"R77,ALL,{trip_id(m)},Mintakert utca\n" for m in trip_minutes()),
        "stop_times.txt": "trip_id,arrival_time,departure_time,stop_id,stop_sequence\n"
                          + "".join(f"{trip_id(m)},{clock(m + 5 * k)},{clock(m + 5 * k)},"
                                    f"{STOPS[k][0]},{k + 1}\n"
                                    for m in trip_minutes() for k in range(len(STOPS))),
    }
    os.makedirs(folder, exist_ok=True)
    for name, text in files.items():
        with open(os.path.join(folder, name), "w", encoding="utf-8") as f:
            f.write(text)


# --- GTFS Realtime, encoded by hand: a few fields of the published messages -------------------

def varint(n):
    out = bytearray()
    n &= (1 << 64) - 1
    while True:
        b = n & 0x7F
        n >>= 7
        out.append(b | (0x80 if n else 0))
        if not n:
            return bytes(out)


def field(number, value):
    """A field: ints as varints, str and bytes length-delimited, floats as fixed32."""
    if isinstance(value, float):
        return varint(number << 3 | 5) + struct.pack("<f", value)
    if isinstance(value, int):
        return varint(number << 3) + varint(value)
    data = value.encode() if isinstance(value, str) else value
    return varint(number << 3 | 2) + varint(len(data)) + data


def message(*fields):
    return b"".join(field(n, v) for n, v in fields)


def feed(entities):
    header = message((1, "2.0"), (2, 0), (3, int(time.time())))
    return message((1, header), *[(2, e) for e in entities])


def trip_descriptor(minute):
    today = datetime.datetime.now(ZONE).strftime("%Y%m%d")
    return message((1, trip_id(minute)), (3, today), (5, "R77"))


def trip_updates():
    entities = []
    for m in trip_minutes():
        event = message((1, DELAY_SECS))
        update = message((1, 1), (4, STOPS[0][0]), (2, event), (3, event))
        entities.append(message((1, f"tu-{m}"), (3, message((1, trip_descriptor(m)), (2, update)))))
    return feed(entities)


def vehicle_positions():
    """The buses on their way now: one between each pair of stops it has reached."""
    now = datetime.datetime.now(ZONE)
    minute = now.hour * 60 + now.minute - DELAY_SECS // 60
    entities = []
    for m in trip_minutes():
        if not m - 1 <= minute <= m + 5 * (len(STOPS) - 1):
            continue
        k = min(max(minute - m, 0) // 5, len(STOPS) - 2)
        lat = (STOPS[k][2] + STOPS[k + 1][2]) / 2
        lon = (STOPS[k][3] + STOPS[k + 1][3]) / 2
        position = message((1, lat), (2, lon))
        vehicle = message((1, trip_descriptor(m)), (2, position), (5, int(time.time())))
        entities.append(message((1, f"v-{m}"), (4, vehicle)))
    return feed(entities)


class LiveServer(http.server.ThreadingHTTPServer):
    def __init__(self):
        super().__init__(("127.0.0.1", 0), LiveHandler)
        self.targets = []
        threading.Thread(target=self.serve_forever, daemon=True).start()

    @property
    def base(self):
        return f"http://127.0.0.1:{self.server_address[1]}/"


class LiveHandler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        self.server.targets.append(self.path)
        name = self.path.split("?")[0]
        body = {"/TripUpdates.pb": trip_updates, "/VehiclePositions.pb": vehicle_positions,
                "/Alerts.pb": lambda: feed([])}.get(name)
        if body is None:
            self.send_error(404)
            return
        data = body()
        self.send_response(200)
        self.send_header("Content-Type", "application/x-protobuf")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def log_message(self, *args):
        pass


# --- the screen ------------------------------------------------------------------------------

def pixels(image):
    width, height, data = image
    for y in range(height):
        for x in range(width):
            i = 3 * (y * width + x)
            yield x, y, (data[i], data[i + 1], data[i + 2])


def badge_pixels(image):
    return sum(1 for _, _, c in pixels(image) if all(abs(a - b) <= 8 for a, b in zip(c, LINE_COLOUR)))


def route_point(image, palette):
    """A pixel of the route (red at half opacity over the map's own colours, see
    desktop.route_pixels) three quarters of the way along it from the left, away from its ends
    and from the badges of the buses in its first half."""
    points = sorted((x, y) for x, y, c in pixels(image)
                    if d.route_pixels((1, 1, bytes(c)), palette))
    return points[3 * len(points) // 4] if len(points) >= 20 else None


def enter_address(program, dialog, field_name, text):
    box = program.wait_find(pyatspi.ROLE_COMBO_BOX, field_name, within=dialog)
    x, y, w, h = d.extents(box)
    step(f'typing "{text}" into "{field_name}"')
    d.click_at(x + w // 3, y + h // 2)
    d.key("ctrl+a", "BackSpace")
    d.type_text(text)
    d.key("Tab")


def live_trip(binary, timetable_tool, out):
    os.makedirs(out, exist_ok=True)
    folder = os.path.join(os.environ.get("XSESSION_DIR", out), "feed")
    write_feed(folder)
    step("installing the feed of line 77")
    subprocess.run([timetable_tool, "install", folder], check=True)
    server = LiveServer()
    log_path = os.path.join(out, "program-output.txt")
    with open(log_path, "wb") as log:
        program = d.Program(binary, extra_env={"TRELVANTO_REALTIME_KEY": KEY},
                            args=["--realtime", server.base], output=log)
        try:
            run_trip(program, server, out)
        except Failure:
            d.grab(d.extents(program.app.getChildAtIndex(0)), os.path.join(out, "failure.png"))
            raise
        finally:
            program.stop()
    output = open(log_path, "rb").read()
    if KEY.encode() in output:
        raise Failure(f"the key appears in the program's output ({log_path})")
    if not any(f"key={KEY}" in t for t in server.targets):
        raise Failure(f"the live server was never asked with the key: {server.targets}")


def run_trip(program, server, out):
    tervez = program.wait_find(pyatspi.ROLE_PUSH_BUTTON, "Tervez", timeout=60)
    d.wait_for("the tool bar to be enabled", lambda: d.sensitive(tervez), timeout=90)
    d.wait_for("the first fetch of live data",
               lambda: any(t.startswith("/VehiclePositions.pb") for t in server.targets), timeout=30)
    canvas = program.wait_find(pyatspi.ROLE_FILLER, "Térkép")
    map_rect = d.extents(canvas)
    d.move_to(map_rect[0] + map_rect[2] - 5, map_rect[1] - 20)
    palette = d.palette(d.grab(map_rect, os.path.join(out, "before.png")))

    step('pressing "Tervez"')
    d.click(tervez)
    dialog = d.wait_for('the trip dialog "Tervezés"', lambda: program.window("Tervezés"))
    enter_address(program, dialog, "Honnan", STOPS[0][1])
    enter_address(program, dialog, "Hová", STOPS[-1][1])
    d.click(program.wait_find(pyatspi.ROLE_PUSH_BUTTON, "OK", within=dialog))
    d.wait_for("the trip dialog to close after planning", lambda: program.window("Tervezés") is None,
               timeout=60)

    step("waiting for the route and the buses of line 77")
    image = d.wait_for(f"at least {MIN_BADGE_PIXELS} pixels of line 77's colour beside the route",
                       lambda: (lambda i: i if badge_pixels(i) >= MIN_BADGE_PIXELS and route_point(i, palette)
                                else None)(d.grab(map_rect)), timeout=30)
    d.grab(map_rect, os.path.join(out, "route-with-buses.png"))
    step(f"{badge_pixels(image)} pixels of the badges")

    x, y = route_point(image, palette)
    step(f"clicking the route at {x},{y} for its info window")
    d.click_at(map_rect[0] + x, map_rect[1] + y)

    def info_text():
        canvas.clear_cache()
        return canvas.description or None
    text = d.wait_for("the route's info window", info_text, timeout=10)
    d.grab(map_rect, os.path.join(out, "info-window.png"))
    step(f"info window: {text!r}")
    if f"(+{DELAY_SECS // 60} perc)" not in text:
        raise Failure(f"the info window does not give the delay: {text!r}")
    if KEY in text:
        raise Failure("the info window shows the key")
    program.check_running()


def main():
    if len(sys.argv) != 4:
        print(__doc__, file=sys.stderr)
        return 2
    tool = os.path.abspath(sys.argv.pop(2))
    return d.main(__doc__, lambda binary, out: live_trip(binary, tool, out),
                  lambda: step("live data reached the window"))

if __name__ == "__main__":
    sys.exit(main())
