#pragma once
#include <QString>

// Module `Cdir`: creates every missing level of a folder path. True when the folder is there
// afterwards; a level that cannot be made (a file in its place, a name the file system refuses)
// leaves it false, and callers that must have the folder report it.
bool MakeDirs(const QString& path);
