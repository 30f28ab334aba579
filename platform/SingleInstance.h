#pragma once
// The previous-instance test: one running copy of a program per program folder.
#include <QString>

namespace SingleInstance {
// True only when another copy of the named program runs from this program folder; otherwise
// this process takes the lock and keeps it until it ends. A lock file that cannot be opened or
// created (left by another user, in a folder the user cannot write) never counts as a copy.
bool previousInstance(const QString& programName);
}
