#pragma once
// Waits for the checks that something did NOT happen: each runs the event loop until what would
// have made it happen has had its turn, so the check means something however slow the machine.

// Until a timer of intervalMs started now has fired twice over (past a coarse timer's slack): a
// timer of that interval or less that was running before, a retry that should have been dropped
// say, has fired by then, and what it did at once is done.
void waitPastInterval(int intervalMs);
