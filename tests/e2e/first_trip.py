#!/usr/bin/python3
"""A new user's first trip, end to end: start the program, wait for the map, read the status
bar, plan a trip between two Budapest stops typed with accents, see the red route, save the map
as a JPEG and check the file.

usage: first_trip.py TRELVANTO_BINARY OUTPUT_FOLDER

Runs inside tests/e2e/offline-netns and tests/e2e/xsession (see CMakeLists.txt). The saved
picture and the screenshots are left in OUTPUT_FOLDER; on failure also failure.png.
"""

import os
import sys
import time

import desktop as d
from desktop import Failure, pyatspi

ORIGIN = "Szent Gellért tér - Műegyetem"  # é, á and ű
DESTINATION = "Hősök tere"  # ő and ö
SAVED_NAME = "első út"  # the dialog adds ".jpg"

# The route is drawn in red at half opacity and 2 pixels wide; a trip of a few kilometres at
# the fitted zoom gives several hundred such pixels, the map without it next to none.
MIN_ROUTE_PIXELS = 150
# A JPEG at quality 90 of what the screen showed differs from it by a few levels on average;
# another view, or a picture without the route, by far more.
MAX_JPEG_DIFFERENCE = 6.0


def step(text):
    print(f"[{time.strftime('%H:%M:%S')}] {text}", flush=True)


def first_trip(binary, out):
    program = d.Program(binary)
    try:
        run_trip(program, out)
    except Failure:
        d.grab((0, 0) + screen_size(), os.path.join(out, "failure.png"))
        message = open_message(program)
        if message:
            print(f"a message box of the program says: {message!r}", file=sys.stderr)
        raise
    finally:
        program.stop()


def screen_size():
    line = d.run("xdpyinfo").stdout.decode()
    dims = next(l for l in line.splitlines() if "dimensions:" in l).split()[1]
    w, h = dims.split("x")
    return int(w), int(h)


def open_message(program):
    """The text of a message box of the program that is showing, if any."""
    try:
        program.app.clear_cache()
        for acc in d.descendants(program.app):
            if acc.getRole() in (pyatspi.ROLE_ALERT, pyatspi.ROLE_LABEL) and d.showing(acc):
                parent = acc.parent
                while parent is not None and parent.getRole() not in (pyatspi.ROLE_ALERT,
                                                                         pyatspi.ROLE_DIALOG):
                    parent = parent.parent
                if parent is not None and parent.name == "Trelvanto" and acc.name:
                    return acc.name
    except Exception:  # only a hint for the failure report
        pass
    return None


def panel(program, role_name):
    return program.description(pyatspi.ROLE_LABEL, role_name)


def run_trip(program, out):
    step("waiting for the main window")
    tervez = program.wait_find(pyatspi.ROLE_PUSH_BUTTON, "Tervez", timeout=60)
    top = tervez
    while top.parent is not None and top.parent.getRole() != pyatspi.ROLE_APPLICATION:
        top = top.parent
    if top.name != "Utazás tervező":
        raise Failure(f"the main window is captioned {top.name!r}")
    sw, sh = screen_size()
    d.wait_for(f"the maximised main window to fill the {sw}x{sh} screen",
               lambda: d.extents(top)[2:] == (sw, sh) or None, timeout=10)

    step("waiting for the tool bar to be enabled (the map has loaded)")
    d.wait_for("the tool bar to be enabled", lambda: d.sensitive(tervez), timeout=90)
    d.wait_for('"Zoom: 15" in status panel 2', lambda: panel(program, "Nagyítás") == "Zoom: 15")

    ment = program.wait_find(pyatspi.ROLE_PUSH_BUTTON, "Ment")
    d.hover(ment)
    d.wait_for('" Térkép mentése." in status panel 0 while the pointer is over "Ment"',
               lambda: panel(program, "Súgó") == " Térkép mentése.")

    terkep = program.wait_find(pyatspi.ROLE_FILLER, "Térkép")
    map_rect = d.extents(terkep)
    mx, my, mw, mh = map_rect
    step(f"map area {mw}x{mh} at {mx},{my}; pointer onto the map")
    d.move_to(mx + mw // 2, my + mh // 2)
    d.wait_for("status panel 0 emptied over the map", lambda: panel(program, "Súgó") == "")
    d.wait_for("a latitude in status panel 3",
               lambda: (panel(program, "Szélesség") or "").startswith("Lat: 47."))
    d.wait_for("a longitude in status panel 4",
               lambda: (panel(program, "Hosszúság") or "").startswith("Lng: 19."))
    # The pointer off the map, so that nothing under it changes the picture.
    d.move_to(mx + mw - 5, my - 20)
    before = d.grab(map_rect, os.path.join(out, "before.png"))
    colours = d.palette(before)
    if d.route_pixels(before, colours) >= MIN_ROUTE_PIXELS:
        raise Failure("the map shows a route before any was planned")

    step('pressing "Tervez"')
    d.click(tervez)
    dialog = d.wait_for('the trip dialog "Tervezés"', lambda: program.window("Tervezés"))
    enter_address(program, dialog, "Honnan", ORIGIN)
    enter_address(program, dialog, "Hová", DESTINATION)
    d.grab(d.extents(dialog), os.path.join(out, "dialog.png"))

    step('pressing "OK"')
    d.click(program.wait_find(pyatspi.ROLE_PUSH_BUTTON, "OK", within=dialog))

    def planned():
        message = open_message(program)
        if message:
            raise Failure(f"the program answered with a message instead of a route: {message!r}")
        return program.window("Tervezés") is None
    d.wait_for("the trip dialog to close after planning", planned, timeout=60)

    step("waiting for the red route on the map")
    def red_route():
        image = d.grab(map_rect)
        return image if d.route_pixels(image, colours) >= MIN_ROUTE_PIXELS else None
    d.wait_for("the red route on the map", red_route, timeout=30)
    # The view is fitted to the route as it is drawn; the picture to compare is the settled one.
    after = d.wait_for("the map to settle", lambda: settled(map_rect), timeout=10)
    d.grab(map_rect, os.path.join(out, "after.png"))
    step(f"route drawn: {d.route_pixels(after, colours)} pixels of it")

    step('pressing "Ment"')
    d.click(ment)
    d.wait_for('the save dialog "Térkép mentése"', lambda: program.window("Térkép mentése"))
    target = os.path.join(out, SAVED_NAME + ".jpg")
    if os.path.exists(target):
        os.remove(target)
    # The file name field has the focus when the dialog opens.
    d.type_text(os.path.join(out, SAVED_NAME))
    d.key("Return")
    d.wait_for("the save dialog to close", lambda: program.window("Térkép mentése") is None)
    d.wait_for(f"the saved picture {target}", lambda: os.path.exists(target))
    check_jpeg(target, after)
    program.check_running()


def enter_address(program, dialog, field, text):
    box = program.wait_find(pyatspi.ROLE_COMBO_BOX, field, within=dialog)
    x, y, w, h = d.extents(box)
    step(f'typing "{text}" into "{field}"')
    d.click_at(x + w // 3, y + h // 2)  # the edit field, not the drop-down arrow
    d.key("ctrl+a", "BackSpace")
    d.type_text(text)
    edit = next((a for a in d.descendants(box) if a.getRole() == pyatspi.ROLE_TEXT), None)
    shown = lambda: d.text_of(edit) if edit is not None else box.name  # noqa: E731
    d.wait_for(f'"{text}" in the field "{field}"', lambda: shown() == text, timeout=10)
    # On to the next field with Tab, as a user does: the suggestions under this one close, and the
    # field below them can be clicked.
    d.key("Tab")


def settled(rect):
    """The picture once two grabs in a row agree."""
    first = d.grab(rect)
    time.sleep(0.3)
    second = d.grab(rect)
    return second if first == second else None


def check_jpeg(path, screen):
    width, height = screen[:2]
    facts = d.jpeg_facts(path)
    step(f"saved {path}: {facts}")
    problems = []
    if not facts["jfif"]:
        problems.append("no JFIF header")
    if facts["frame"] != 0xC0:
        problems.append(f"frame marker {facts['frame']!r}, not baseline (0xC0)")
    if facts["components"] != 3:
        problems.append(f"{facts['components']} colour components, not 3")
    if (facts["width"], facts["height"]) != (width, height):
        problems.append(f"{facts['width']}x{facts['height']} pixels, the map area is {width}x{height}")
    if not problems:
        # The picture holds what the map area showed, route included, not what lay over it.
        ppm = d.run("convert", path, "-depth", "8", "ppm:-").stdout
        difference = d.mean_difference(d.parse_ppm(ppm), screen)
        step(f"mean difference from the screen: {difference:.2f} levels")
        if difference > MAX_JPEG_DIFFERENCE:
            problems.append(f"differs from the map on the screen by {difference:.1f} levels on average")
    if problems:
        raise Failure(f"{path}: " + "; ".join(problems))


def main():
    return d.main(__doc__, first_trip, lambda: step("the first trip worked end to end"))


if __name__ == "__main__":
    sys.exit(main())
