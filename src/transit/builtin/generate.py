#!/usr/bin/env python3
"""Writes the built-in Budapest network as GTFS text files.

Input: a lines file with the stop order, names, positions and colours of the metro, H5 and tram
lines (columns line, route_type, route_color, direction, headsign, seq, stop_name, stop_lat,
stop_lon). Output: GTFS files in this folder, committed, and embedded into the engine at build time.

The times are estimates: no real timetable is available offline. Run times come from the distance
between stops at a typical speed of the mode plus dwell and braking; departures repeat at a headway
that depends on the line and the time of day (frequencies.txt keeps the files small). The output is
deterministic, so regenerating it without changes gives identical files.

Usage: generate.py LINES.csv [OUTPUT_FOLDER]
"""

import csv
import math
import os
import sys
import unicodedata

SERVICE_START = "20240101"
SERVICE_END = "20451231"

# Per mode: cruising speed (m/s), track length over straight-line distance, dwell at a stop (s),
# time lost braking and accelerating (s).
MODES = {
    "1": dict(speed=14.0, detour=1.15, dwell=20, brake=20),    # metro
    "109": dict(speed=16.0, detour=1.15, dwell=30, brake=25),  # suburban rail (HÉV)
    "0": dict(speed=8.0, detour=1.2, dwell=20, brake=15),      # tram
}

# Headways by time of day: (start, end, seconds). Ends are exclusive; a last start of 23:30
# therefore needs an end just after it.
H = lambda hh, mm: hh * 3600 + mm * 60
METRO = [(H(4, 30), H(6, 0), 600), (H(6, 0), H(9, 0), 180), (H(9, 0), H(15, 0), 300),
         (H(15, 0), H(19, 0), 180), (H(19, 0), H(21, 0), 360), (H(21, 0), H(23, 31), 600)]
M1 = [(H(4, 30), H(6, 0), 600), (H(6, 0), H(9, 0), 120), (H(9, 0), H(15, 0), 240),
      (H(15, 0), H(19, 0), 120), (H(19, 0), H(21, 0), 300), (H(21, 0), H(23, 31), 600)]
HEV = [(H(4, 30), H(6, 0), 1200), (H(6, 0), H(9, 0), 600), (H(9, 0), H(15, 0), 1200),
       (H(15, 0), H(19, 0), 600), (H(19, 0), H(21, 0), 1200), (H(21, 0), H(23, 31), 1800)]
BIG_RING = [(H(4, 30), H(6, 0), 600), (H(6, 0), H(9, 0), 240), (H(9, 0), H(15, 0), 300),
            (H(15, 0), H(19, 0), 240), (H(19, 0), H(21, 0), 480), (H(21, 0), H(23, 31), 600)]
# Tram 6 runs through the night. Its day is a whole calendar day (00:00 to 24:00), so the night
# trips after midnight belong to the date on which they run.
NIGHT_RING = [(H(0, 0), H(4, 30), 600)] + BIG_RING[:-1] + [(H(21, 0), H(24, 0), 600)]
TRAM = [(H(4, 30), H(6, 0), 900), (H(6, 0), H(9, 0), 480), (H(9, 0), H(15, 0), 600),
        (H(15, 0), H(19, 0), 480), (H(19, 0), H(21, 0), 720), (H(21, 0), H(23, 31), 900)]
HEADWAYS = {"M1": M1, "M2": METRO, "M3": METRO, "M4": METRO, "H5": HEV,
            "4": BIG_RING, "6": NIGHT_RING, "2": TRAM, "47": TRAM, "49": TRAM}

AGENCIES = [("BKK", "BKK", "https://bkk.hu"), ("HEV", "MÁV-HÉV", "https://www.mavcsoport.hu")]
MODE_WORD = {"1": "metró", "109": "HÉV", "0": "villamos"}

# How far apart platforms of one name may be and still form a station (a sanity check on the facts).
STATION_SPAN_METRES = 600.0
# Changing to or from a metro platform includes stairs and escalators.
METRO_LEVEL_CHANGE_SECS = 60
WALK_SPEED = 1.2
WALK_DETOUR = 1.3


def distance(a, b):
    r = 6371008.8
    la1, lo1, la2, lo2 = map(math.radians, (a[0], a[1], b[0], b[1]))
    h = math.sin((la2 - la1) / 2) ** 2 + math.cos(la1) * math.cos(la2) * math.sin((lo2 - lo1) / 2) ** 2
    return 2 * r * math.asin(min(1.0, math.sqrt(h)))


def base_name(name):
    """The name without the "M", "H" or "M+H" mark that tells which rail line stops nearby."""
    for suffix in (" M+H", " M", " H"):
        if name.endswith(suffix):
            return name[: -len(suffix)]
    return name


def slug(text):
    folded = unicodedata.normalize("NFKD", text).encode("ascii", "ignore").decode()
    return "".join(c if c.isalnum() else "_" for c in folded).strip("_").lower()


def hms(secs):
    return "%02d:%02d:%02d" % (secs // 3600, secs // 60 % 60, secs % 60)


def text_colour(hex_colour):
    r, g, b = (int(hex_colour[i:i + 2], 16) for i in (0, 2, 4))
    return "000000" if 0.299 * r + 0.587 * g + 0.114 * b > 150 else "FFFFFF"


def read_lines(path):
    with open(path, newline="", encoding="utf-8-sig") as f:
        rows = list(csv.DictReader(f))
    lines = {}
    for row in rows:
        key = (row["line"], row["direction"])
        lines.setdefault(key, []).append(row)
    for stops in lines.values():
        stops.sort(key=lambda r: int(r["seq"]))
    return lines


def build(lines):
    platforms = {}     # (name, lat, lon) -> stop id
    platform_rows = []  # [id, name, lat, lon, route_type]
    patterns = {}      # (line, direction) -> [stop id]
    for (line, direction), rows in lines.items():
        ids = []
        for r in rows:
            key = (r["stop_name"], r["stop_lat"], r["stop_lon"])
            if key not in platforms:
                sid = "%s-%s-%02d" % (line, direction, int(r["seq"]))
                platforms[key] = sid
                platform_rows.append([sid, r["stop_name"], float(r["stop_lat"]), float(r["stop_lon"]),
                                      r["route_type"]])
            ids.append(platforms[key])
        patterns[(line, direction)] = ids

    groups = {}
    for p in platform_rows:
        groups.setdefault(base_name(p[1]), []).append(p)
    stations = []  # [id, name, lat, lon, [platform rows]]
    parent = {}
    for name, members in sorted(groups.items()):
        if len(members) < 2:
            continue
        span = max(distance(a[2:4], b[2:4]) for a in members for b in members)
        if span > STATION_SPAN_METRES:
            sys.exit("platforms named %r lie %.0f m apart" % (name, span))
        sid = "S-" + slug(name)
        lat = sum(m[2] for m in members) / len(members)
        lon = sum(m[3] for m in members) / len(members)
        stations.append([sid, name, lat, lon, members])
        for m in members:
            parent[m[0]] = sid
    return platform_rows, patterns, stations, parent


def run_times(lines, key, coords):
    rows = lines[key]
    mode = MODES[rows[0]["route_type"]]
    offsets, elapsed = [0], 0.0
    for a, b in zip(rows, rows[1:]):
        d = distance(coords[a["stop_name"], a["stop_lat"], a["stop_lon"]],
                     coords[b["stop_name"], b["stop_lat"], b["stop_lon"]])
        elapsed += d * mode["detour"] / mode["speed"] + mode["dwell"] + mode["brake"]
        # Whole minutes read like a printed timetable; every stop is at least a minute on.
        offsets.append(max(offsets[-1] + 60, int(round(elapsed / 60.0)) * 60))
    return offsets


def write(folder, name, header, rows):
    with open(os.path.join(folder, name), "w", newline="", encoding="utf-8") as f:
        w = csv.writer(f, lineterminator="\n")
        w.writerow(header)
        w.writerows(rows)


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__)
    folder = sys.argv[2] if len(sys.argv) == 3 else os.path.dirname(os.path.abspath(__file__))
    lines = read_lines(sys.argv[1])
    platform_rows, patterns, stations, parent = build(lines)
    coords = {}
    for (line, direction), rows in lines.items():
        for r in rows:
            coords[r["stop_name"], r["stop_lat"], r["stop_lon"]] = (float(r["stop_lat"]), float(r["stop_lon"]))

    write(folder, "agency.txt", ["agency_id", "agency_name", "agency_url", "agency_timezone", "agency_lang"],
          [[a, n, u, "Europe/Budapest", "hu"] for a, n, u in AGENCIES])
    write(folder, "feed_info.txt",
          ["feed_publisher_name", "feed_publisher_url", "feed_lang", "feed_start_date", "feed_end_date",
           "feed_version"],
          [["Trelvanto: beépített budapesti hálózat (becsült menetrend)", "https://bkk.hu", "hu",
            SERVICE_START, SERVICE_END, "becsült menetrend"]])
    write(folder, "calendar.txt",
          ["service_id", "monday", "tuesday", "wednesday", "thursday", "friday", "saturday", "sunday",
           "start_date", "end_date"],
          [["DAILY", 1, 1, 1, 1, 1, 1, 1, SERVICE_START, SERVICE_END]])

    stop_rows = [[s[0], s[1], "%.6f" % s[2], "%.6f" % s[3], 1, ""] for s in stations]
    stop_rows += [[p[0], p[1], "%.6f" % p[2], "%.6f" % p[3], 0, parent.get(p[0], "")] for p in platform_rows]
    write(folder, "stops.txt", ["stop_id", "stop_name", "stop_lat", "stop_lon", "location_type", "parent_station"],
          stop_rows)

    route_rows, trip_rows, time_rows, freq_rows = [], [], [], []
    line_order = []
    for line, direction in lines:
        if line not in line_order:
            line_order.append(line)
    for line in line_order:
        first = lines[line, "0"][0]
        rtype, colour = first["route_type"], first["route_color"]
        ends = (lines[line, "0"][0]["stop_name"], lines[line, "0"][-1]["stop_name"])
        route_rows.append([line, "HEV" if rtype == "109" else "BKK", line,
                           "%s – %s" % ends, MODE_WORD[rtype], rtype, colour, text_colour(colour)])
        for direction in ("0", "1"):
            trip = "%s-%s" % (line, direction)
            trip_rows.append([line, "DAILY", trip, lines[line, direction][0]["headsign"], direction])
            periods = HEADWAYS[line]
            start = periods[0][0]
            for seq, (sid, off) in enumerate(zip(patterns[line, direction],
                                                 run_times(lines, (line, direction), coords)), 1):
                t = hms(start + off)
                time_rows.append([trip, t, t, sid, seq])
            for begin, end, headway in periods:
                freq_rows.append([trip, hms(begin), hms(end), headway, 1])
    write(folder, "routes.txt",
          ["route_id", "agency_id", "route_short_name", "route_long_name", "route_desc", "route_type",
           "route_color", "route_text_color"], route_rows)
    write(folder, "trips.txt", ["route_id", "service_id", "trip_id", "trip_headsign", "direction_id"], trip_rows)
    write(folder, "stop_times.txt", ["trip_id", "arrival_time", "departure_time", "stop_id", "stop_sequence"],
          time_rows)
    write(folder, "frequencies.txt", ["trip_id", "start_time", "end_time", "headway_secs", "exact_times"],
          freq_rows)

    types = {p[0]: p[4] for p in platform_rows}
    transfer_rows = []
    for s in stations:
        for a in s[4]:
            for b in s[4]:
                if a is b:
                    continue
                secs = distance(a[2:4], b[2:4]) * WALK_DETOUR / WALK_SPEED
                if "1" in (types[a[0]], types[b[0]]):
                    secs += METRO_LEVEL_CHANGE_SECS
                transfer_rows.append([a[0], b[0], 2, max(60, int(math.ceil(secs / 30.0)) * 30)])
    write(folder, "transfers.txt", ["from_stop_id", "to_stop_id", "transfer_type", "min_transfer_time"],
          transfer_rows)
    print("%d platforms, %d stations, %d routes, %d transfers" %
          (len(platform_rows), len(stations), len(route_rows), len(transfer_rows)))


if __name__ == "__main__":
    main()
