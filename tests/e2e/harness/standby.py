"""A Python program started ahead of time that runs once it is told to:

    /usr/bin/python3 standby.py SCRIPT ARGS...

loads SCRIPT (its imports made), says "standing by" on its output, waits for SIGUSR1, then
calls the script's main(ARGS). A server started this way comes up within milliseconds of the
signal, where a new interpreter and its imports take a few hundred under load."""

import importlib.util
import signal
import sys


def main(script, args):
    # Blocked before anything else, so that the signal is waited for, never taken as an end.
    signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGUSR1})
    spec = importlib.util.spec_from_file_location("standby_program", script)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    print("standing by", flush=True)
    signal.sigwait({signal.SIGUSR1})
    signal.pthread_sigmask(signal.SIG_UNBLOCK, {signal.SIGUSR1})
    return module.main(args)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2:]))
