"""The update road with the updater killed (SIGKILL, as a power cut or the end of a session would
do it) right after it moved the new client into place and before the files after it: the
program folder holds a mix of both releases and the record of the installation. The next start
of the client finishes the installation before anything else: it starts the updater and ends;
the updater moves the rest and starts the new client, which asks nothing any more."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import updates  # noqa: E402
from harness import files, syscalls  # noqa: E402
from harness.config import Config  # noqa: E402
from harness.processes import pids_running_from  # noqa: E402
from harness.road import Road  # noqa: E402

RECORD = "install list"
# Fast enough for a short road, slow enough that the updater is followed before its installation.
RATE = 20000000


class UpdateKilled(unittest.TestCase):
    def test_installation_cut_short_is_finished_by_the_next_start(self):
        if not syscalls.supported():
            self.skipTest("the updater is killed at its step by following its system calls, on x86-64 only")
        config = Config.from_environment()
        with Road(config, "update_killed", http_rate=RATE) as road:
            folder = road.program_folder()
            published = updates.publish_next(road)
            names = list(published)
            self.assertLess(names.index("Quorvel"), len(names) - 1, "the client is the release's last file")
            _, updater, before = updates.start_client_and_update(self, road, folder)
            syscalls.kill_after_rename(updater.process.pid, os.path.realpath(os.path.join(folder, "Quorvel")), 90)
            road.note("Novrel[%d] killed right after it moved the client into place" % updater.process.pid)

            # The new client and the files before it are in place, the rest still staged, and the
            # record of the installation says what is left to do.
            staging = updater.staging(config.next_version)
            later = names[names.index("Quorvel") + 1:]
            self.assertEqual(updater.staged(config.next_version), sorted(later + [RECORD]))
            for name in names[:names.index("Quorvel") + 1]:
                self.assertTrue(files.same_bytes(os.path.join(folder, name), os.path.join(road.shop.release_folder, name)),
                                "%s is not the new one" % name)
            self.assertEqual(pids_running_from(folder), [], "a program runs after the kill")

            # The person starts the client again: it hands over to the updater before its welcome
            # window, and the updater finishes the installation and starts the new client.
            asked_with = updates.file_identity(os.path.join(folder, "ver.tmp"))
            starting = road.start_client(folder=folder)
            self.assertEqual(starting.program.wait_exit(30, "the client to hand over to the updater"), 0)
            new = updates.follow_new_client(self, road, folder, starting.devtools.port, asked_with)
            new.shot("new-client-after-finishing", new.page("WelCome.ctr", timeout=60))
            self.assertEqual(updater.staged(config.next_version), [], "files stayed in the staging folder")
            self.assertFalse(os.path.exists(os.path.join(staging, RECORD)))
            updates.check_installed(self, road, folder, published, before)


if __name__ == "__main__":
    unittest.main()
