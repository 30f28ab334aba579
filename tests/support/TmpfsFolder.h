#pragma once
// A small file system of its own on a folder: a tmpfs of a given size, a disk that fills. It is
// mounted in a mount namespace of the test process's own, made at the first use, so no other
// process sees it and nothing of it outlives the test. Needs root.
#include <QString>

class TmpfsFolder {
public:
  TmpfsFolder(const QString& folder, qint64 bytes);
  ~TmpfsFolder();
  bool ok() const { return error_.isEmpty(); }
  // Why it could not be mounted: the test says so and skips.
  QString error() const { return error_; }

private:
  QString folder_;
  QString error_;
};
