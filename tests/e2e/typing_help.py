#!/usr/bin/python3
"""The suggestions while typing a place, driven by real X key presses and clicks: Down and
Return take a row, Esc closes the list and leaves the dialog open, a click into "Hová:" closes
the list and the typing goes on there, and "OK" plans the trip.

usage: typing_help.py TRELVANTO_BINARY OUTPUT_FOLDER

Runs inside tests/e2e/offline-netns and tests/e2e/xsession (see CMakeLists.txt). On failure a
screenshot, failure.png, is left in OUTPUT_FOLDER.
"""

import os
import sys
import time

import desktop as d
from desktop import Failure, pyatspi


def step(text):
    print(f"[{time.strftime('%H:%M:%S')}] {text}", flush=True)


def typing_help(binary, out):
    program = d.Program(binary)
    try:
        run(program)
    except Failure:
        d.grab((0, 0, 1366, 768), os.path.join(out, "failure.png"))
        raise
    finally:
        program.stop()


def suggestions(program):
    """The rows of the suggestion list that shows, or None while none does."""
    lists = [a for a in d.descendants(program.app)
             if a.getRole() == pyatspi.ROLE_LIST and a.name == "Javaslatok" and d.showing(a)]
    if not lists:
        return None
    return [row.name for row in d.descendants(lists[0]) if row.getRole() == pyatspi.ROLE_LIST_ITEM]


def no_suggestions(program):
    program.app.clear_cache()
    return suggestions(program) is None


def shown_suggestions(program):
    program.app.clear_cache()
    return suggestions(program) or None


def field_text(box):
    edit = next((a for a in d.descendants(box) if a.getRole() == pyatspi.ROLE_TEXT), None)
    return d.text_of(edit) if edit is not None else box.name


def run(program):
    step("waiting for the main window and the map")
    tervez = program.wait_find(pyatspi.ROLE_PUSH_BUTTON, "Tervez", timeout=60)
    d.wait_for("the tool bar to be enabled", lambda: d.sensitive(tervez), timeout=90)
    d.click(tervez)
    dialog = d.wait_for('the trip dialog "Tervezés"', lambda: program.window("Tervezés"))
    honnan = program.wait_find(pyatspi.ROLE_COMBO_BOX, "Honnan", within=dialog)
    hova = program.wait_find(pyatspi.ROLE_COMBO_BOX, "Hová", within=dialog)
    ok = program.wait_find(pyatspi.ROLE_PUSH_BUTTON, "OK", within=dialog)

    def click_into(box):
        x, y, w, h = d.extents(box)
        d.click_at(x + w // 3, y + h // 2)  # the edit field, not the drop-down arrow

    step('typing "Deák" into "Honnan", then Down and Return')
    click_into(honnan)
    d.type_text("Deák")
    rows = d.wait_for("the suggestions under the typing", lambda: shown_suggestions(program))
    first = rows[0].split(" — ")[0]
    d.key("Down", "Return")
    d.wait_for("the list to close on Return", lambda: no_suggestions(program))
    d.wait_for(f'"{first}" taken into "Honnan"', lambda: field_text(honnan) == first, timeout=5)
    if program.window("Tervezés") is None:
        raise Failure("Return closed the trip dialog")

    step("typing again, then Esc")
    d.key("ctrl+a", "BackSpace")
    d.type_text("Deák")
    d.wait_for("the suggestions again", lambda: shown_suggestions(program))
    d.key("Escape")
    d.wait_for("the list to close on Esc", lambda: no_suggestions(program))
    time.sleep(0.3)
    if program.window("Tervezés") is None:
        raise Failure("Esc with the suggestions open closed the trip dialog")

    step('the list open again, a click into "Hová" and typing there')
    d.type_text("n")
    d.key("BackSpace")
    d.wait_for("the suggestions again", lambda: shown_suggestions(program))
    click_into(hova)
    d.wait_for('the list to close on the click into "Hová"', lambda: no_suggestions(program))
    d.type_text("Oktogon")
    d.wait_for('"Oktogon" in "Hová"', lambda: field_text(hova) == "Oktogon", timeout=5)
    if field_text(honnan) != "Deák":
        raise Failure(f'"Honnan" changed to {field_text(honnan)!r} on the click into "Hová"')

    step('the list of "Hová" open, a click on "OK"')
    d.wait_for('the suggestions for "Hová"', lambda: shown_suggestions(program))
    d.click(ok)
    d.wait_for("the trip dialog to close after planning",
               lambda: program.window("Tervezés") is None, timeout=60)
    program.check_running()


def main():
    return d.main(__doc__, typing_help, lambda: step("the suggestions obeyed keys and clicks"))


if __name__ == "__main__":
    sys.exit(main())
