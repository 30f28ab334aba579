/*
 * Helpers for tests that write files, wait for a file to stop growing, list this process's open
 * files through /proc/self/fd, and build design files as UTF-16LE with a byte order mark.
 */
#include "FileFixture.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QtTest>

void writeFile(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile f(path);
  QVERIFY(f.open(QIODevice::WriteOnly));
  QCOMPARE(f.write(bytes), bytes.size());
}

qint64 settledSize(const QString& path) {
  // Starts at -1 so the first look never counts as settled. For example, sizes 10, 20, 20 end the
  // loop on the third look with 20.
  qint64 size = -1;
  for (int i = 0; i < 50; ++i) {
    const qint64 now = QFileInfo(path).size();
    if (now == size) break;
    size = now;
    QTest::qWait(100);
  }
  return size;
}

QStringList openFilesUnder(const QString& root) {
  const QString base = QFileInfo(root).canonicalFilePath();
  QStringList out;
  for (const QFileInfo& fd : QDir("/proc/self/fd").entryInfoList(QDir::Files | QDir::System | QDir::NoDotAndDotDot)) {
    const QString target = fd.symLinkTarget();
    if (!base.isEmpty() && target.startsWith(base + "/")) out << QDir(base).relativeFilePath(target);
  }
  out.sort();
  return out;
}

QByteArray designBytes(const QString& xml) {
  QByteArray b("\xFF\xFE", 2);
  for (const QChar c : xml) {
    // Low byte first: 'A' (0x0041) gives 41 then 00.
    b += char(c.unicode() & 0xFF);
    b += char(c.unicode() >> 8);
  }
  return b;
}

void writeIndex(const QString& designFolder, const QString& xml) { writeFile(designFolder + "/index.DPT", designBytes(xml)); }
