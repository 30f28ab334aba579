"""The uploader's window on a desktop with a window manager and a tray (the stand-in desktop):
it has no taskbar button and stays above other windows however it is hidden and brought back
(minimise image, the window manager's minimise, then the tray), as the window manager keeps
its states and as xprop reads them; and the keyboard reaches none of the rows' hidden buttons."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from harness.config import Config  # noqa: E402
from harness.desktop import Desktop  # noqa: E402
from harness.road import Road  # noqa: E402
from harness.uploader import LIST, Uploader  # noqa: E402
from harness.waits import wait_until  # noqa: E402

TASKS = 7
WINDOW_STATES = ("_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER", "_NET_WM_STATE_ABOVE")


def task_list():
    elements = "".join('<l dno="Design %d" wdno="W%d" uped="False" real="False"/>' % (i, i) for i in range(TASKS))
    return ("<list>%s</list>" % elements).encode("utf-8")


class UploaderWindow(unittest.TestCase):
    def xprop_states(self, road, window):
        out = road.session.run(["xprop", "-id", str(window), "_NET_WM_STATE"]).stdout.decode()
        return {s.strip() for s in out.partition("=")[2].split(",") if s.strip()}

    def check_states(self, road, desktop, window, step):
        desktop.wait_states(window, 15, *WINDOW_STATES)
        wait_until(lambda: set(WINDOW_STATES) <= self.xprop_states(road, window), 15,
                   "xprop to read %s %s" % (WINDOW_STATES, step))
        road.note("%s: %s" % (step, " ".join(sorted(desktop.states(window)))))

    def test_no_taskbar_button_always_above_and_hidden_buttons_out_of_reach(self):
        with Road(Config.from_environment(), "uploader_window") as road:
            desktop = Desktop(road).start()
            folder = road.program_folder()
            with open(os.path.join(folder, LIST), "wb") as f:
                f.write(task_list())
            uploader = Uploader(road, folder).start()
            window = uploader.wait_window(30)
            uploader.wait_row(TASKS, 15, status="未完成的上传任务")
            self.check_states(road, desktop, window.id, "shown at start")
            uploader.shot("started")

            # Tab and Space as a person at the keyboard: no task goes, nothing is asked.
            for _ in range(12):
                window.key("Tab", "space")
            self.assertEqual(len(uploader.rows()), TASKS)
            with open(os.path.join(folder, LIST), "rb") as f:
                self.assertEqual(f.read(), task_list())
            self.assertEqual(road.session.windows("工程1"), [])
            self.assertEqual(road.session.windows("上传订单"), [])

            # Hidden by its minimise image, brought back by the tray.
            uploader.click_minimise()
            desktop.wait_withdrawn(window.id, 15)
            uploader.shot("in-the-tray")
            desktop.click_icon()
            self.check_states(road, desktop, window.id, "back from the minimise image")
            uploader.shot("back-from-the-tray")

            # Minimised by the window manager: it goes to the tray too, and comes back above.
            desktop.minimise(window.id)
            desktop.wait_withdrawn(window.id, 15)
            desktop.click_icon()
            self.check_states(road, desktop, window.id, "back after the window manager's minimise")
            self.assertEqual(len(uploader.rows()), TASKS)
            uploader.shot("back-after-minimised")


if __name__ == "__main__":
    unittest.main()
