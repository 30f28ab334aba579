"""A release whose list gives one file a wrong size installs nothing: the updater says the
update server is under maintenance, ends when the message is closed, and starts the installed
client again, which asks once more; the program folder is as it was."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import updates  # noqa: E402
from harness import files  # noqa: E402
from harness.config import Config  # noqa: E402
from harness.processes import stop_programs_from, wait_one  # noqa: E402
from harness.road import Road  # noqa: E402

MAINTENANCE = "\n\n" + " " * 12 + "自动更新服务器维护中请稍后再试!" + " " * 11 + "\n\n"

# (file, its listed size less the size served)
CASES = (
    # The last file listed one byte longer: every file before it arrives, and its reply is refused
    # as soon as its length is known.
    ("waiting.ctr", 1),
    # The client listed one byte shorter: its reply is refused as soon as its length is known.
    ("Quorvel", -1),
)


class UpdateWrongSize(unittest.TestCase):
    def test_release_with_one_wrong_size_installs_nothing(self):
        config = Config.from_environment()
        with Road(config, "update_wrong_size") as road:
            folder = road.program_folder()
            for name, change in CASES:
                with self.subTest(file=name, change=change):
                    published = updates.publish_next(road)
                    road.shop.list_size(name, published[name] + change)
                    road.note("%s listed with %d bytes, served with %d" % (name, published[name] + change,
                                                                         published[name]))
                    asking, updater, before = updates.start_client_and_update(self, road, folder)
                    box, read = updater.wait_message(60)
                    road.shot("maintenance-%s" % name)
                    self.assertEqual(read["text"], MAINTENANCE)
                    box.key("Return")
                    updater.wait_ended(15)

                    # The person is back where they were: the installed client runs and asks again.
                    process = wait_one(os.path.join(folder, "Quorvel"), "the installed client", 15)
                    self.assertTrue(files.same_bytes("/proc/%d/exe" % process.pid, os.path.join(config.program_dir, "Quorvel")))
                    again = road.follow_client(process, folder, asking.devtools.port)
                    _, asked = again.wait_update_question()
                    self.assertEqual(asked["text"], updates.question(config.version, config.next_version))
                    road.shot("asked-again-%s" % name)
                    self.assertEqual(updates.program_state(folder), before, "the program folder changed")
                    stop_programs_from(folder)
                    if change > 0:
                        # Every file before it had arrived, unchanged, and stayed where it was staged.
                        listed = list(published)
                        arrived = sorted(listed[:listed.index(name)])
                        self.assertEqual(updater.staged(config.next_version), arrived)
                        for f in arrived:
                            self.assertTrue(files.same_bytes(os.path.join(updater.staging(config.next_version), f),
                                                             os.path.join(road.shop.release_folder, f)), f)


if __name__ == "__main__":
    unittest.main()
