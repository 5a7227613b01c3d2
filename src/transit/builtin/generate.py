#!/usr/bin/env python3
"""Writes the built-in Budapest network as GTFS text files.

Input: BKK's open GTFS data without its timetable (stops.txt, routes.txt and route_patterns.json:
every stop and station, every route, and each route's stop order in both directions with the
headsign), and a lines file with the measured facts of the metro, H5 and tram lines 2, 4, 6, 47, 49
(columns line, route_type, route_color, direction, headsign, seq, stop_name, stop_lat, stop_lon).
Output: GTFS files in this folder, committed, and embedded into the engine at build time, and a copy
of danube.csv from beside the lines file (the river's centre line, which walks may cross only over
the bridges of bridges.csv).

The times are estimates: no real timetable is available offline. Run times come from the distance
between stops at a typical speed of the mode (faster away from the centre) plus a dwell at each
stop; departures repeat at a headway that depends on the mode and the time of day
(frequencies.txt keeps the files small). Each line runs in its window of service_hours.csv (beside
this file, with the sources): night buses (9xx, with or without a letter) at night only, tram 6 all
night, boats in daytime only. Express (E) and night buses run faster, fitted to the published run
times of run_times.csv (beside this file, with the sources). The lines of the lines file keep their
own speeds and headways. The output is deterministic,
so regenerating it without changes gives identical files.

Usage: generate.py BKK_FOLDER LINES.csv [OUTPUT_FOLDER]
       generate.py --calibrate LINES.csv   (each mode's estimate against the measured lines, each
                                            left out in turn: line, measured, estimated, error)
"""

import csv
import json
import math
import os
import re
import shutil
import sys

SERVICE_START = "20240101"
SERVICE_END = "20451231"


def read_csv(path):
    with open(path, newline="", encoding="utf-8-sig") as f:
        return list(csv.DictReader(f))

# The lines file's lines: cruising speed (m/s), track length over straight-line distance, dwell at a
# stop (s), time lost braking and accelerating (s). Their run times were checked against the
# printed timetables, so they stay as they are.
FACT_MODES = {
    "1": dict(speed=14.0, detour=1.15, dwell=20, brake=20),    # metro
    "109": dict(speed=16.0, detour=1.15, dwell=30, brake=25),  # suburban rail (HÉV)
    "0": dict(speed=8.0, detour=1.2, dwell=20, brake=15),      # tram
}

# Every other line: average speed between stops (km/h) in the centre, in the rest of the city and
# outside it; road or track length over straight-line distance; dwell at a stop (s).
# Rail speeds are fitted to the lines file's measured lines (generate.py --calibrate prints the fit
# and each line's error when left out). Buses and trolleybuses run at the published average
# commercial speed of their part of the city (bus_speeds.csv, with the sources), which includes the
# stops: no dwell on top.
def read_bus_speeds(path):
    speeds = {}
    for row in read_csv(path):
        speeds.setdefault(row["mode"], {})[row["area"]] = float(row["kmh"])
    bus, trolley = speeds["bus"], speeds["trolleybus"]
    return ((bus["inner"], bus["outer"], bus["suburban"]),
            (trolley["inner"], trolley["outer"], trolley["outer"]))


BUS_SPEEDS, TROLLEYBUS_SPEEDS = read_bus_speeds(
    os.path.join(os.path.dirname(os.path.abspath(__file__)), "bus_speeds.csv"))
MODES = {
    "0": dict(speeds=(23, 26, 26), detour=1.2, dwell=20),     # tram
    "1": dict(speeds=(38, 38, 38), detour=1.15, dwell=20),    # metro
    "3": dict(speeds=BUS_SPEEDS, detour=1.25, dwell=0),       # bus
    "4": dict(speeds=(12, 12, 12), detour=1.1, dwell=60),     # boat
    "11": dict(speeds=TROLLEYBUS_SPEEDS, detour=1.25, dwell=0),  # trolleybus
    "109": dict(speeds=(46, 46, 46), detour=1.15, dwell=30),  # suburban rail
}
# Deák Ferenc tér; the centre ends at CENTRE_METRES from it, the city at CITY_METRES (Budapest's
# edge is 10 to 15 km out; the towns beyond it have faster roads).
CENTRE = (47.4977, 19.0541)
CENTRE_METRES = 4000.0
CITY_METRES = 12500.0

# Headways by time of day: (start, end, seconds). Ends are exclusive; a last start of 23:30
# therefore needs an end just after it.
H = lambda hh, mm: hh * 3600 + mm * 60


def day(early, peak, daytime, evening, late):
    """Early morning, the two peaks, the middle of the day, the evening and the late evening."""
    return [(H(4, 30), H(6, 0), early), (H(6, 0), H(9, 0), peak), (H(9, 0), H(15, 0), daytime),
            (H(15, 0), H(19, 0), peak), (H(19, 0), H(21, 0), evening), (H(21, 0), H(23, 31), late)]


M = 60
METRO = day(10 * M, 3 * M, 5 * M, 6 * M, 10 * M)
M1 = day(10 * M, 2 * M, 4 * M, 5 * M, 10 * M)
HEV = day(20 * M, 10 * M, 20 * M, 20 * M, 30 * M)
BIG_RING = day(10 * M, 4 * M, 5 * M, 8 * M, 10 * M)
# Tram 6 runs through the night. Its day is a whole calendar day (00:00 to 24:00), so the night
# trips after midnight belong to the date on which they run.
NIGHT_RING = [(H(0, 0), H(4, 30), 10 * M)] + BIG_RING[:-1] + [(H(21, 0), H(24, 0), 10 * M)]
TRAM = day(15 * M, 8 * M, 10 * M, 12 * M, 15 * M)
FACT_HEADWAYS = {"M1": M1, "M2": METRO, "M3": METRO, "M4": METRO, "H5": HEV,
                 "4": BIG_RING, "6": NIGHT_RING, "2": TRAM, "47": TRAM, "49": TRAM}

HEADWAYS = {
    "0": TRAM,
    "1": METRO,
    "3": day(20 * M, 10 * M, 15 * M, 20 * M, 30 * M),
    "11": day(15 * M, 8 * M, 10 * M, 15 * M, 20 * M),
    "109": HEV,
    "4": [(H(7, 0), H(20, 0), 30 * M)],  # boats: daytime only
}
NIGHT = [(H(0, 0), H(5, 0), 30 * M), (H(22, 0), H(24, 0), 30 * M)]
# Buses that run mostly outside the city come half as often.
SUBURBAN_FACTOR = 2

AGENCIES = {"BKK": ("BKK", "https://bkk.hu"), "HEV": ("MÁV-HÉV", "https://www.mavcsoport.hu")}
MODE_WORD = {"0": "villamos", "1": "metró", "3": "autóbusz", "4": "hajó", "11": "trolibusz", "109": "HÉV"}

# Changing to or from a metro platform includes stairs and escalators.
METRO_LEVEL_CHANGE_SECS = 60
# How far from its station a stop named after it ("Deák Ferenc tér M") may be and still be a
# change there.
STATION_SPAN_METRES = 600.0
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


def hms(secs):
    return "%02d:%02d:%02d" % (secs // 3600, secs // 60 % 60, secs % 60)


def read_facts(path):
    lines = {}
    for row in read_csv(path):
        lines.setdefault((row["line"], row["direction"]), []).append(row)
    for stops in lines.values():
        stops.sort(key=lambda r: int(r["seq"]))
    return lines


def in_service(route, patterns):
    """Festive runs (❆) and replacement buses (VP...) repeat a regular line over its stops on a few
    days; depot runs have no stop order. The estimate would run them all day beside the real line."""
    rid, name = route["route_id"], route["route_short_name"]
    return rid in patterns and "❆" not in name and not rid.startswith("VP")


def read_service_hours(path):
    """The service windows by line: (pattern, route type or None, first, last) in the file's order;
    the first row that matches a line is its window."""
    rows = []
    for row in read_csv(path):
        first = H(*map(int, row["first"].split(":")))
        last = H(*map(int, row["last"].split(":")))
        rows.append((re.compile(row["lines"]), row["route_type"] or None, first, last))
    return rows


SERVICE_HOURS = read_service_hours(os.path.join(os.path.dirname(os.path.abspath(__file__)), "service_hours.csv"))


def service_window(route):
    for pattern, rtype, first, last in SERVICE_HOURS:
        if pattern.fullmatch(route["route_short_name"]) and rtype in (None, route["route_type"]):
            return first, last
    raise ValueError("no service window for line %s" % route["route_short_name"])


def is_night(route):
    """A line whose window runs over midnight and not through the day: the 9xx buses."""
    first, last = service_window(route)
    return first > last


# A night line's last trip is at its last stop by then, so that no night bus runs into the morning.
NIGHT_ENDS_BY = H(5, 0)


def clip(periods, first, last, run_secs):
    """The headway periods cut to the line's window of first and last departures from the first
    stop. A window over midnight (first after last) is the night: its trips after midnight end at
    their last stop by NIGHT_ENDS_BY. Ends are exclusive and every start is on a whole minute, so
    a minute past the last departure keeps it."""
    if first > last:
        spans = [(first, H(24, 0)), (0, min(last, NIGHT_ENDS_BY - run_secs) + M)]
    else:
        spans = [(first, last + M)]
    out = []
    for begin, end, headway in periods:
        for lo, hi in spans:
            b, e = max(begin, lo), min(end, hi)
            if b < e:
                out.append((b, e, headway))
    return sorted(out)


def fact_offsets(rows):
    mode = FACT_MODES[rows[0]["route_type"]]
    offsets, elapsed = [0], 0.0
    for a, b in zip(rows, rows[1:]):
        d = distance((float(a["stop_lat"]), float(a["stop_lon"])), (float(b["stop_lat"]), float(b["stop_lon"])))
        elapsed += d * mode["detour"] / mode["speed"] + mode["dwell"] + mode["brake"]
        # Whole minutes read like a printed timetable; every stop is at least a minute on.
        offsets.append(max(offsets[-1] + 60, int(round(elapsed / 60.0)) * 60))
    return offsets


# A hop between two stops is taken in pieces of at most this length, each at the speed of the part
# of the city it lies in: an express bus's one hop from the centre to the airport crosses all three.
PIECE_METRES = 500.0


def hop_seconds(speeds, detour, a, b):
    d = distance(a, b)
    n = max(1, int(math.ceil(d / PIECE_METRES)))
    secs = 0.0
    for i in range(n):
        t = (i + 0.5) / n
        out = distance(CENTRE, (a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t))
        kmh = speeds[0 if out < CENTRE_METRES else 1 if out < CITY_METRES else 2]
        secs += d / n * detour / (kmh / 3.6)
    return secs


def estimated_offsets(route_type, points, speeds=None):
    """Whole minutes from the first stop, at the mode's speeds, every stop at least a minute on; or
    at the given speeds (km/h in the centre, the rest of the city and beyond it) of a fast bus,
    which passes close stops within one minute, as its printed timetable does."""
    mode = MODES[route_type]
    least = 60 if speeds is None else 0
    offsets, elapsed = [0], 0.0
    for a, b in zip(points, points[1:]):
        elapsed += hop_seconds(speeds or mode["speeds"], mode["detour"], a, b) + mode["dwell"]
        offsets.append(max(offsets[-1] + least, int(round(elapsed / 60.0)) * 60))
    return offsets


# Express buses (100E, 200E: few stops) and night buses (9xx: empty streets) run faster than the
# day buses' average speeds: at the day buses' speeds times a factor, fitted so that the estimate
# gives the published run times of run_times.csv (beside this file, with the sources). A line with
# a row there runs at its own factor; the other lines of its kind at the one that gives the kind's
# rows their published time in all.
def bus_kind(route):
    if route["route_type"] != "3":
        return None
    if is_night(route):
        return "night"
    return "express" if re.fullmatch(r"[0-9]+E", route["route_short_name"]) else None


def run_points(route, patterns, position, name, origin, destination):
    """The stops' positions of the line's run between two stops named so, in the direction in which
    it serves them in that order."""
    for direction in ("0", "1"):
        ids = patterns[route["route_id"]].get(direction, {}).get("list_of_stops", [])
        names = [name[s] for s in ids]
        if origin in names and destination in names[names.index(origin) + 1:]:
            i = names.index(origin)
            return [position[s] for s in ids[i:names.index(destination, i + 1) + 1]]
    raise ValueError("run_times.csv: %s does not run from %s to %s" % (route["route_short_name"], origin,
                                                                      destination))


def faster(factor):
    """The day buses' speeds times the factor; beyond the city's edge no faster than in its outer
    districts, since the day buses already go at the open roads' pace there."""
    inner, outer, suburban = BUS_SPEEDS
    return (inner * factor, outer * factor, max(suburban, outer * factor))


def fit_factor(runs, published):
    """The factor on the day buses' speeds at which the runs take `published` seconds in all. The
    estimate rounds to whole minutes, so it is searched for, not solved."""
    total = lambda f: sum(estimated_offsets("3", p, faster(f))[-1] for p in runs)
    lo, hi = 1.0, 4.0
    if total(lo) <= published or total(hi) > published:
        return None
    for _ in range(40):
        mid = (lo + hi) / 2
        lo, hi = (mid, hi) if total(mid) > published else (lo, mid)
    return hi


def fit_speeds(routes, patterns, position, name):
    """The speeds (km/h in the centre, the rest of the city, beyond it) by line and by kind."""
    by_line = {r["route_short_name"]: r for r in routes if r["route_type"] == "3"}
    rows = read_csv(os.path.join(os.path.dirname(os.path.abspath(__file__)), "run_times.csv"))
    runs = {}
    for row in rows:
        route = by_line[row["line"]]
        if bus_kind(route) != row["kind"]:
            raise ValueError("run_times.csv: %s is no %s line" % (row["line"], row["kind"]))
        points = run_points(route, patterns, position, name, row["from"], row["to"])
        for key in (row["kind"], row["line"]):
            mine = runs.setdefault(key, ([], [0]))
            mine[0].append(points)
            mine[1][0] += int(row["minutes"]) * 60
    speeds = {}
    for key, (points, published) in sorted(runs.items()):
        factor = fit_factor(points, published[0])
        if factor is None:
            raise ValueError("run_times.csv: no speed faster than the day buses' gives %s its time" % key)
        speeds[key] = faster(factor)
        print("%s: %.2f times the day buses' speeds (%s km/h)" % (key, factor, ", ".join("%.0f" % v for v in
                                                                                         speeds[key])))
    return speeds


def bus_speeds(route, fitted):
    return fitted.get(route["route_short_name"], fitted.get(bus_kind(route)))


def headways(route, points, fact):
    if fact:
        return FACT_HEADWAYS[route["route_short_name"]]
    if is_night(route):
        return NIGHT
    periods = HEADWAYS[route["route_type"]]
    outside = sum(1 for p in points if distance(CENTRE, p) >= CITY_METRES)
    if route["route_type"] == "3" and outside * 2 > len(points):
        periods = [(b, e, h * SUBURBAN_FACTOR) for b, e, h in periods]
    return periods


def write(folder, name, header, rows):
    with open(os.path.join(folder, name), "w", newline="", encoding="utf-8") as f:
        w = csv.writer(f, lineterminator="\n")
        w.writerow(header)
        w.writerows(rows)


def write_transfers(folder, stops, served_types):
    """Changes within a station, and between its platforms and the stops named after it nearby."""
    by_base = {}
    for s in stops:
        if s["stop_id"] in served_types and not s["parent_station"]:
            by_base.setdefault(base_name(s["stop_name"]), []).append(s)
    rows = []
    for station in stops:
        if station["location_type"] != "1":
            continue
        here = (float(station["stop_lat"]), float(station["stop_lon"]))
        group = [s for s in stops if s["parent_station"] == station["stop_id"] and s["stop_id"] in served_types]
        if not group:
            continue
        group += [s for s in by_base.get(base_name(station["stop_name"]), [])
                  if distance(here, (float(s["stop_lat"]), float(s["stop_lon"]))) <= STATION_SPAN_METRES]
        for a in group:
            for b in group:
                if a is b:
                    continue
                pa = (float(a["stop_lat"]), float(a["stop_lon"]))
                pb = (float(b["stop_lat"]), float(b["stop_lon"]))
                secs = distance(pa, pb) * WALK_DETOUR / WALK_SPEED
                if "1" in served_types[a["stop_id"]] | served_types[b["stop_id"]]:
                    secs += METRO_LEVEL_CHANGE_SECS
                rows.append([a["stop_id"], b["stop_id"], 2, max(60, int(math.ceil(secs / 30.0)) * 30)])
    rows.sort()
    # A stop named after two stations nearby is listed twice; once is enough.
    rows = [r for i, r in enumerate(rows) if i == 0 or r[:2] != rows[i - 1][:2]]
    write(folder, "transfers.txt", ["from_stop_id", "to_stop_id", "transfer_type", "min_transfer_time"], rows)
    return len(rows)


def estimate_parts(route_type, points):
    """The generic estimate's run time split into what scales with the mode's speed (seconds at
    1 km/h) and what does not (the dwells), stop by stop as estimated_offsets takes them."""
    mode = MODES[route_type]
    moving, dwell = 0.0, 0.0
    # The mode at 1 km/h in the rest of the city, its other speeds in proportion: one factor
    # scales all.
    unit = tuple(v / mode["speeds"][1] for v in mode["speeds"])
    for a, b in zip(points, points[1:]):
        moving += hop_seconds(unit, mode["detour"], a, b)
        dwell += mode["dwell"]
    return moving, dwell


def calibrate(facts_path):
    """Fits each mode's speed to the lines with measured run times, leaving each line out in turn,
    and prints the held-out estimate's error on it: line, measured, estimated, error."""
    facts = read_facts(facts_path)
    lines = {}
    for (line, direction), rows in sorted(facts.items()):
        points = [(float(r["stop_lat"]), float(r["stop_lon"])) for r in rows]
        measured = fact_offsets(rows)[-1]
        moving, dwell = estimate_parts(rows[0]["route_type"], points)
        entry = lines.setdefault(line, dict(type=rows[0]["route_type"], measured=0, moving=0.0, dwell=0.0))
        entry["measured"] += measured
        entry["moving"] += moving
        entry["dwell"] += dwell
    print("Both directions' run times; the estimate with the mode's speed fitted on its other lines")
    print("(a mode with one line: the estimate with the generator's speed for the mode).")
    print("%-5s %-8s %9s %9s %7s %11s" % ("line", "mode", "measured", "estimated", "error", "fitted km/h"))
    errors = {}
    for line, e in lines.items():
        others = [o for name, o in lines.items() if name != line and o["type"] == e["type"]]
        if not others:
            kmh = MODES[e["type"]]["speeds"][1]
            estimated = e["moving"] / kmh + e["dwell"]
            error = (estimated - e["measured"]) / e["measured"]
            print("%-5s %-8s %9s %9s %+6.1f%% %11s" % (line, MODE_WORD[e["type"]], hms(e["measured"]),
                                                       hms(int(round(estimated))), 100 * error, "(none)"))
            continue
        # The outer-city speed that gives the other lines their measured time in all.
        kmh = sum(o["moving"] for o in others) / sum(o["measured"] - o["dwell"] for o in others)
        estimated = e["moving"] / kmh + e["dwell"]
        error = (estimated - e["measured"]) / e["measured"]
        errors.setdefault(e["type"], []).append(abs(error))
        print("%-5s %-8s %9s %9s %+6.1f%% %11.1f" % (line, MODE_WORD[e["type"]], hms(e["measured"]), hms(int(round(estimated))),
                                                   100 * error, kmh))
    for rtype in sorted({e["type"] for e in lines.values()}):
        mine = [e for e in lines.values() if e["type"] == rtype]
        kmh = sum(o["moving"] for o in mine) / sum(o["measured"] - o["dwell"] for o in mine)
        errs = errors.get(rtype)
        print("%s: %s; fitted on all its lines %.1f km/h (in use: %s)" %
              (MODE_WORD[rtype], "held-out mean absolute error %.1f%%" % (100 * sum(errs) / len(errs)) if errs
               else "one line, nothing held out", kmh, MODES[rtype]["speeds"][1]))


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--calibrate":
        calibrate(sys.argv[2])
        return
    if len(sys.argv) not in (3, 4):
        sys.exit(__doc__)
    bkk = sys.argv[1]
    folder = sys.argv[3] if len(sys.argv) == 4 else os.path.dirname(os.path.abspath(__file__))
    stops = read_csv(os.path.join(bkk, "stops.txt"))
    routes = read_csv(os.path.join(bkk, "routes.txt"))
    with open(os.path.join(bkk, "route_patterns.json"), encoding="utf-8") as f:
        patterns = json.load(f)
    facts = read_facts(sys.argv[2])
    position = {s["stop_id"]: (float(s["stop_lat"]), float(s["stop_lon"])) for s in stops}
    name = {s["stop_id"]: s["stop_name"] for s in stops}

    write(folder, "agency.txt", ["agency_id", "agency_name", "agency_url", "agency_timezone", "agency_lang"],
          [[a, n, u, "Europe/Budapest", "hu"] for a, (n, u) in AGENCIES.items()])
    write(folder, "feed_info.txt",
          ["feed_publisher_name", "feed_publisher_url", "feed_lang", "feed_start_date", "feed_end_date",
           "feed_version"],
          [["Trelvanto: beépített budapesti hálózat (becsült menetrend)", "https://bkk.hu", "hu",
            SERVICE_START, SERVICE_END, "becsült menetrend"]])
    write(folder, "calendar.txt",
          ["service_id", "monday", "tuesday", "wednesday", "thursday", "friday", "saturday", "sunday",
           "start_date", "end_date"],
          [["DAILY", 1, 1, 1, 1, 1, 1, 1, SERVICE_START, SERVICE_END]])
    write(folder, "stops.txt", ["stop_id", "stop_name", "stop_lat", "stop_lon", "location_type", "parent_station"],
          [[s["stop_id"], s["stop_name"], s["stop_lat"], s["stop_lon"], s["location_type"] or 0,
            s["parent_station"]] for s in stops])

    running = [r for r in routes if in_service(r, patterns)]
    # One line split over several route ids (branches of a night bus, a trolleybus variant) shares
    # the line's departures between them.
    variants = {}
    for r in running:
        key = (r["route_short_name"], r["route_type"])
        variants[key] = variants.get(key, 0) + 1

    fitted = fit_speeds(running, patterns, position, name)
    route_rows, trip_rows, time_rows, freq_rows = [], [], [], []
    served_types = {}
    for r in running:
        rid, short, rtype = r["route_id"], r["route_short_name"], r["route_type"]
        route_rows.append([rid, r["agency_id"], short, r["route_desc"], MODE_WORD[rtype], rtype,
                           r["route_color"], r["route_text_color"]])
        share = variants[short, rtype]
        for direction in ("0", "1"):
            if direction not in patterns[rid]:
                continue
            ids = patterns[rid][direction]["list_of_stops"]
            points = [position[s] for s in ids]
            fact = facts.get((short, direction))
            fact = fact if fact and fact[0]["route_type"] == rtype else None
            if fact and [f["stop_name"] for f in fact] == [name[s] for s in ids]:
                offsets = fact_offsets(fact)
            else:
                if fact:
                    print("%s %s: stop order differs from the lines file; estimated" % (short, direction))
                offsets = estimated_offsets(rtype, points, bus_speeds(r, fitted))
            first, last = service_window(r)
            periods = [(b, e, h * share) for b, e, h in clip(headways(r, points, fact), first, last, offsets[-1])]
            trip = "%s-%s" % (rid, direction)
            trip_rows.append([rid, "DAILY", trip, patterns[rid][direction]["trip_headsign"], direction])
            start = periods[0][0]
            for seq, (sid, off) in enumerate(zip(ids, offsets), 1):
                t = hms(start + off)
                time_rows.append([trip, t, t, sid, seq])
                served_types.setdefault(sid, set()).add(rtype)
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
    transfers = write_transfers(folder, stops, served_types)
    # The river's centre line goes with the network: the engine keeps walks from crossing it but
    # over a bridge (bridges.csv, kept by hand beside this file).
    shutil.copyfile(os.path.join(os.path.dirname(os.path.abspath(sys.argv[2])), "danube.csv"),
                    os.path.join(folder, "danube.csv"))
    print("%d stops (%d served), %d routes (%d of %d in service), %d patterns, %d transfers" %
          (len(stops), len(served_types), len(route_rows), len(running), len(routes), len(trip_rows), transfers))


if __name__ == "__main__":
    main()
