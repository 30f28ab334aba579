#pragma once
// The rules for a task's names that a hand-over must meet, and a restored task too, written again
// apart from the uploader's on purpose: a slip in either shows.
#include "FuzzSupport.h"
#include "Paths.h"

#include <QString>

// A design name: it names a folder (at most 255 bytes of UTF-8) under "MyDesign".
inline bool bareName(const QString& s) {
  return Paths::isBareName(s) && !hasControl(s) && s.toUtf8().size() <= 255;
}

// A server id: a remote file name that goes into FTP command lines, of 64 characters at most.
inline bool plainId(const QString& s) {
  if (s.isEmpty() || s.contains('/') || s.contains('\\') || hasControl(s)) return false;
  for (const QChar c : s)
    if (c.isSpace()) return false;
  return s.toUcs4().size() <= 64;
}
