"""The stand-in desktop (tests/e2e/desktop/standInDesktop.cpp): a window manager and a tray on
the road's X server. What the window manager makes of each window is read from the lines it
writes; the tray's icons are clicked where it lays them out."""

import time

from .processes import Program
from .waits import wait_until

ICON = 22   # pixels, the side of a tray icon; the first lies at the screen's top-left corner
# Two clicks closer than this make a double click, which the tray's icons leave alone.
DOUBLE_CLICK = 1.0


class Desktop:
    def __init__(self, road):
        self.road = road
        self.program = None
        self.last_click = 0.0

    def start(self):
        road = self.road
        self.program = Program([road.config.desktop], road.desktop_env(), road.dir, road.logs, "desktop").start()
        road.programs.append(self.program)

        def ready():
            self.program.check_running()
            return "ready" in self._lines()
        wait_until(ready, 15, "the stand-in desktop to get ready", shown=self.program.log_text)
        road.note("stand-in desktop running")
        return self

    def _lines(self):
        return self.program.log_text("out").splitlines()

    def states(self, window):
        """The _NET_WM_STATE atoms the window manager keeps for the window; None while it does
        not manage it."""
        states = None
        for line in self._lines():
            words = line.split()
            if len(words) >= 2 and int(words[1], 16) == window:
                states = None if words[0] == "withdrawn" else set(words[2:])
        return states

    def wait_states(self, window, timeout, *wanted):
        """The window's states once the window manager manages it with all of `wanted`."""
        def probe():
            self.program.check_running()
            states = self.states(window)
            return states if states is not None and set(wanted) <= states else None
        return wait_until(probe, timeout, "the window manager to keep %s for window 0x%x" % (wanted, window),
                          shown=lambda: self.states(window))

    def wait_withdrawn(self, window, timeout):
        wait_until(lambda: self.states(window) is None, timeout, "window 0x%x to be hidden" % window)

    def minimise(self, window):
        """Minimises the window as the window manager's own button would (WM_CHANGE_STATE)."""
        self.road.session.run(["xdotool", "windowminimize", str(window)])

    def click_icon(self, index=0):
        """A left click on the tray's index-th icon."""
        time.sleep(max(0.0, self.last_click + DOUBLE_CLICK - time.monotonic()))
        x = ICON * index + ICON // 2
        self.road.session.run(["xdotool", "mousemove", str(x), str(ICON // 2), "click", "1"])
        self.last_click = time.monotonic()
        self.road.note("clicked tray icon %d" % index)
