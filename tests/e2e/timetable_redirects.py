#!/usr/bin/python3
"""The program started again and again against a timetable source that redirects: each start
fetches the feed through the whole chain, installs it, and the program never crashes.

usage: timetable_redirects.py TRELVANTO_BINARY [STARTS]

Runs inside tests/e2e/offline-netns and tests/e2e/xsession (see CMakeLists.txt). The source is a
server of this script's own on 127.0.0.1: /start redirects through four hops, two of them on
connections that close after the answer, to a small feed valid around today.
"""

import datetime
import http.server
import io
import json
import os
import signal
import subprocess
import sys
import threading
import time
import zipfile

HOPS = 4


def feed_zip():
    today = datetime.date.today()
    first = (today - datetime.timedelta(days=10)).strftime("%Y%m%d")
    last = (today + datetime.timedelta(days=40)).strftime("%Y%m%d")
    files = {
        "agency.txt": "agency_id,agency_name,agency_url,agency_timezone\n"
                      "T,BKK teszt,https://example.org,Europe/Budapest\n",
        "stops.txt": "stop_id,stop_name,stop_lat,stop_lon\na,Alfa,47.50,19.00\nb,Béta,47.51,19.00\n",
        "routes.txt": "route_id,agency_id,route_short_name,route_type\nL,T,1,3\n",
        "trips.txt": "route_id,service_id,trip_id\nL,S,t\n",
        "stop_times.txt": "trip_id,arrival_time,departure_time,stop_id,stop_sequence\n"
                          "t,08:00:00,08:00:00,a,1\nt,08:10:00,08:10:00,b,2\n",
        "calendar.txt": "service_id,monday,tuesday,wednesday,thursday,friday,saturday,sunday,"
                        f"start_date,end_date\nS,1,1,1,1,1,1,1,{first},{last}\n",
    }
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
        for name, text in files.items():
            z.writestr(name, text)
    return out.getvalue()


class Source(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"  # keep-alive unless an answer says otherwise
    feed = b""
    fetched = 0
    lock = threading.Lock()

    def do_GET(self):
        if self.path == "/feed.zip":
            with Source.lock:
                Source.fetched += 1
            self.answer(200, Source.feed, [("Content-Type", "application/zip"), ("ETag", '"e2e"')])
            return
        left = HOPS if self.path == "/start" else int(self.path.rsplit("/", 1)[-1])
        target = "/feed.zip" if left <= 1 else f"/hop/{left - 1}"
        self.answer(302, b"moved", [("Location", target)], close=left % 2 == 0)

    def answer(self, status, body, headers, close=False):
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        if close:
            self.send_header("Connection", "close")
            self.close_connection = True
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


def record_of(data):
    try:
        with open(os.path.join(data, "timetable.json"), encoding="utf-8") as f:
            return json.load(f)
    except (OSError, ValueError):
        return {}


def main():
    if len(sys.argv) not in (2, 3):
        print(__doc__, file=sys.stderr)
        return 2
    binary = sys.argv[1]
    starts = int(sys.argv[2]) if len(sys.argv) == 3 else 20
    Source.feed = feed_zip()
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Source)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    url = f"http://127.0.0.1:{server.server_address[1]}/start"
    data_home = os.environ.get("XDG_DATA_HOME") or os.path.join(os.environ["HOME"], ".local/share")
    data = os.path.join(data_home, "Trelvanto")

    env = dict(os.environ)
    # In a sanitizer build: libxkbcommon-x11 hands strndup a keymap name that is not NUL-terminated,
    # which strict string checks take for an overflow on every start on X.
    if env.get("ASAN_OPTIONS"):
        env["ASAN_OPTIONS"] += ":strict_string_checks=0"
    failures = []
    for n in range(1, starts + 1):
        # A check that ended well holds the next one off for a day: each start is a first one.
        try:
            os.remove(os.path.join(data, "timetable.json"))
        except FileNotFoundError:
            pass
        before = Source.fetched
        program = subprocess.Popen([binary, "--timetable-url", url], env=env)
        deadline = time.monotonic() + 90
        result = None
        while time.monotonic() < deadline and program.poll() is None:
            result = record_of(data).get("lastResult")
            if result:
                break
            time.sleep(0.2)
        crashed = program.poll()
        if crashed is None:
            program.send_signal(signal.SIGTERM)
            try:
                program.wait(timeout=20)
            except subprocess.TimeoutExpired:
                program.kill()
                program.wait()
        fetched = Source.fetched - before
        print(f"start {n}: fetched {fetched}, result {result!r}, "
              f"{'exited ' + str(crashed) if crashed is not None else 'running'}", flush=True)
        if crashed is not None:
            failures.append(f"start {n}: the program ended by itself ({crashed})")
        elif fetched != 1 or result not in ("installed", "unchanged"):
            failures.append(f"start {n}: fetched {fetched} times, result {result!r}")
    server.shutdown()
    for f in failures:
        print("FAILED:", f, file=sys.stderr)
    print(f"{starts - len(failures)} of {starts} starts fetched the feed without a crash")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
