#!/usr/bin/python3
"""Screenshots of the real program for the README: the trip dialog with two addresses typed in,
and the main window with the planned route.

usage: screenshots.py TRELVANTO_BINARY OUTPUT_FOLDER

Runs inside tests/e2e/offline-netns and tests/e2e/xsession, as scripts/screenshots does: the
map shows its offline background (the Danube and the lines of the built-in network).
"""

import os
import sys

import desktop as d
from desktop import pyatspi
from first_trip import MIN_ROUTE_PIXELS, enter_address, screen_size, settled, step

ORIGIN = "Móricz Zsigmond körtér"
DESTINATION = "Hősök tere"


def shoot(binary, out):
    program = d.Program(binary)
    try:
        tervez = program.wait_find(pyatspi.ROLE_PUSH_BUTTON, "Tervez", timeout=60)
        d.wait_for("the tool bar to be enabled", lambda: d.sensitive(tervez), timeout=90)
        map_rect = d.extents(program.wait_find(pyatspi.ROLE_FILLER, "Térkép"))
        d.move_to(0, 0)
        colours = d.palette(d.grab(map_rect))

        d.click(tervez)
        dialog = d.wait_for('the trip dialog', lambda: program.window("Tervezés"))
        enter_address(program, dialog, "Honnan", ORIGIN)
        enter_address(program, dialog, "Hová", DESTINATION)
        # The pointer over "OK", as a user about to press it.
        ok = program.wait_find(pyatspi.ROLE_PUSH_BUTTON, "OK", within=dialog)
        d.hover(ok)
        path = os.path.join(out, "trip-dialog.png")
        d.grab(d.extents(dialog), path)
        step(f"wrote {path}")

        step('pressing "OK"')
        d.click(ok)
        d.wait_for("the dialog to close", lambda: program.window("Tervezés") is None, timeout=60)
        step("trip planned")
        d.wait_for("the route", lambda: d.route_pixels(d.grab(map_rect), colours)
                   >= MIN_ROUTE_PIXELS, timeout=30)
        d.wait_for("the map to settle", lambda: settled(map_rect), timeout=10)
        step("route drawn")
        # The pointer on the route's middle fills the position panels; then a hint in panel 0.
        mx, my, mw, mh = map_rect
        d.move_to(mx + mw // 2, my + mh // 2)
        d.wait_for("a position in the status bar",
                   lambda: program.description(pyatspi.ROLE_LABEL, "Szélesség"))
        d.hover(program.wait_find(pyatspi.ROLE_PUSH_BUTTON, "Tervez"))
        d.wait_for("the hint in the status bar",
                   lambda: program.description(pyatspi.ROLE_LABEL, "Súgó"))
        path = os.path.join(out, "main-window-route.png")
        d.grab((0, 0) + screen_size(), path)
        step(f"wrote {path}")
    finally:
        program.stop()


def main():
    return d.main(__doc__, shoot)


if __name__ == "__main__":
    sys.exit(main())
