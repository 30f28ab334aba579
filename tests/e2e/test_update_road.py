"""The update road under a real X session: the installed client has made a design; the shop
publishes the build's next release; at its next start the client asks, the person says yes, the
updater downloads the release with its bars moving, installs it and starts the new client, which
opens the design in a workspace titled with the new version and asks nothing any more."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import designs  # noqa: E402
import updates  # noqa: E402
from harness import files  # noqa: E402
from harness.config import Config  # noqa: E402
from harness.processes import pids_of  # noqa: E402
from harness.road import Road  # noqa: E402

NAME = "成长相册 更新前"
# Bytes a second the shop sends: the release of some 32 MB takes six seconds or so, long enough
# to see the updater's window on its way through the client's file.
RATE = 5000000


class UpdateRoad(unittest.TestCase):
    def test_update_installs_the_next_release_and_starts_it(self):
        config = Config.from_environment()
        with Road(config, "update_road", http_rate=RATE) as road:
            folder = road.program_folder()
            # The installed client makes a design while the shop offers no other release.
            client, _ = designs.start_design(road, NAME, "photobook-b", folder)
            client.workspace_window(config.version)
            client.terminate()

            published = updates.publish_next(road)
            self.assertFalse(files.same_bytes(os.path.join(folder, "Quorvel"),
                                              os.path.join(config.next_program_dir, "Quorvel")),
                             "the next release's client is the installed one")
            asking, updater, before = updates.start_client_and_update(self, road, folder)
            asked_with = updates.file_identity(os.path.join(folder, "ver.tmp"))
            self.assertFalse(pids_of(os.path.join(folder, "Quorvel")), "a client runs beside the updater")

            updater.wait_window()
            shown = updater.wait_file("Quorvel", 60)
            road.shot("updater-downloading")
            road.note("the updater's window: %r" % shown["lines"])
            self.assertEqual((shown["index"], shown["count"]), (list(published).index("Quorvel"), len(published)))
            self.assertLessEqual(abs(shown["kb"] - published["Quorvel"] / 1024), 0.5)
            updater.wait_ended(90)

            updates.check_installed(self, road, folder, published, before)
            self.assertEqual(updater.staged(config.next_version), [], "files stayed in the staging folder")

            # The client the updater started is the new one, from the installed file, on the
            # DevTools port it inherited through the updater from the client that asked; it
            # fetched the release list again at its start (its copy is made anew: the updater
            # never writes it), and asked the person nothing.
            new = updates.follow_new_client(self, road, folder, asking.devtools.port, asked_with)
            new.open_design(NAME)
            new.workspace_window(config.next_version)


if __name__ == "__main__":
    unittest.main()
