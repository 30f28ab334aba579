#!/bin/sh
# Runs one test in a network namespace of its own, with only its loopback up: the servers it
# starts on the compiled-in shop ports meet no other server there (a stand-in shop started by
# tools/run.sh, another test, a second checkout's tests). Where the system grants no namespace,
# the test runs in the machine's network as before, and says so.
if [ "$(id -u)" = 0 ]; then flags=-n; else flags=-rn; fi
if unshare $flags true 2>/dev/null; then
  exec unshare $flags sh -c 'ip link set lo up && exec "$@"' netns "$@"
fi
echo "netns.sh: no network namespace available here; the test runs in the machine's network" >&2
exec "$@"
