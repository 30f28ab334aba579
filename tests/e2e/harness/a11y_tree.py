"""Prints, as JSON, the accessibility tree of the running applications of one name, as a screen
reader sees it over AT-SPI: each node's role, name, description (a widget's tool tip), states
and children. With the session bus of the programs in DBUS_SESSION_BUS_ADDRESS:

    /usr/bin/python3 a11y_tree.py upload

or, with no name, one look per line read (an application's name), each answered by one line of
JSON: the road keeps one such process, so a look costs no interpreter start, and replaces it when
a look runs past its time (a program that stops answering cannot hold up the test)."""

import json
import sys

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402

STATES = {"showing": Atspi.StateType.SHOWING, "visible": Atspi.StateType.VISIBLE,
          "enabled": Atspi.StateType.ENABLED}
MAX_DEPTH = 12


def node(a, depth):
    states = a.get_state_set()
    out = {"role": a.get_role_name(), "name": a.get_name() or "", "description": a.get_description() or "",
           "states": [name for name, s in STATES.items() if states.contains(s)]}
    if depth < MAX_DEPTH:
        out["children"] = [node(a.get_child_at_index(i), depth + 1) for i in range(a.get_child_count())]
    return out


def look(name):
    """The trees of the applications called `name` as they are now: what an earlier look kept
    of them is dropped, so every name, state and child is asked for again."""
    context = GLib.MainContext.default()
    while context.pending():
        context.iteration(False)
    desktop = Atspi.get_desktop(0)
    desktop.clear_cache()
    apps = []
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        if app is not None and app.get_name() == name:
            app.clear_cache()
            apps.append(node(app, 0))
    return apps


def main(argv):
    if len(argv) > 1:
        json.dump(look(argv[1]), sys.stdout, ensure_ascii=False)
        return 0
    for line in sys.stdin:
        try:
            answer = look(line.strip())
        except GLib.Error as e:  # an application went away during the look
            answer = {"error": str(e)}
        print(json.dumps(answer, ensure_ascii=False), flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
