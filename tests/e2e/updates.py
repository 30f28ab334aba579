"""The update road that the end-to-end tests share: the build's next release published by the
shop, the installed client's question at its start, the yes, and the updater it starts."""

import os
import stat

from harness import files
from harness.client import UPDATE_QUESTION
from harness.processes import executable_of, wait_one
from harness.updater import LOCK, LOG, STAGING, Updater
from harness.waits import wait_until

YES = "是(Y)"
NO = "否(N)"


def question(installed, offered):
    return "您当前使用的版本:%s较最新版本%s低，是否马上更新？" % (installed, offered)


def publish_next(road):
    """The build's next release, published by the shop: {file name: listed size}."""
    road.note(road.shop.publish(road.config.next_program_dir, road.config.next_version))
    return road.shop.release_files()


def program_state(folder):
    """The program folder's files and folders (files.state), without the updater's staging
    folder, its lock file and the programs' log folder."""
    return files.state(folder, leave_out=(STAGING, LOCK, LOG))


def start_client_and_update(test, road, folder):
    """Starts the installed client from `folder`; it asks whether to update to the published
    release, the person says yes, the client ends and its updater runs. Returns the client, the
    updater and the folder's program_state while the question showed (the client has written
    its copy of the release list by then)."""
    client = road.start_client(folder=folder)
    box, read = client.wait_update_question()
    test.assertEqual(read, {"text": question(road.config.version, road.config.next_version), "buttons": [YES, NO]})
    before = program_state(folder)
    client.answer_update(box, YES)
    client.program.wait_exit(15, "the client to end itself for the update")
    return client, Updater(road, folder).wait_started(), before


def file_identity(path):
    """What tells one writing of a file from another: (inode, modification time); None when it
    is missing."""
    try:
        st = os.stat(path)
    except FileNotFoundError:
        return None
    return st.st_ino, st.st_mtime_ns


def check_installed(test, road, folder, published, before):
    """Every file of the release installed byte for byte, each with the permissions of the
    file it replaced, the programs runnable; nothing else of the folder changed (but the
    client's copy of the release list, which a new client fetches again)."""
    after = program_state(folder)
    for name in published:
        test.assertTrue(files.same_bytes(os.path.join(folder, name), os.path.join(road.shop.release_folder, name)),
                        "%s differs from the published one" % name)
        test.assertEqual(after[name][0], before[name][0], "%s changed its permissions" % name)
    for program in ("Quorvel", "Novrel", "upload"):
        test.assertTrue(after[program][0] & stat.S_IXUSR, "%s is not executable" % program)

    def others(state):
        return {k: v for k, v in state.items() if k not in published and k != "ver.tmp"}
    test.assertEqual(others(after), others(before))


def read(path):
    with open(path, "rb") as f:
        return f.read()


def follow_new_client(test, road, folder, devtools_port, asked_with):
    """The client that the updater started at its end: the next release's, from the installed
    file, on the DevTools port it inherited through the updater. It fetches the release list
    anew at its start (the file of the list has another identity than `asked_with`) and asks
    nothing, the release being its own. Returns it, followed."""
    process = wait_one(os.path.join(folder, "Quorvel"), "the new client", 15)
    test.assertEqual(executable_of(process.pid), os.path.realpath(os.path.join(folder, "Quorvel")))
    test.assertTrue(files.same_bytes("/proc/%d/exe" % process.pid,
                                     os.path.join(road.config.next_program_dir, "Quorvel")),
                    "the running client is not the next release's")
    new = road.follow_client(process, folder, devtools_port)
    listed = os.path.join(folder, "ver.tmp")
    wait_until(lambda: file_identity(listed) != asked_with and read(listed) == road.shop.release_list(),
               15, "the new client's copy of the release list")
    test.assertEqual(road.session.windows(UPDATE_QUESTION), [], "the new client asks to update again")
    return new
