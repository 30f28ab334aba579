/*
 * Reads and writes the zip format's little-endian fields and checks extra-field blocks. readTail
 * finds the end record by scanning back from the end of the file, follows a ZIP64 locator when one
 * sits right before it, and loads the central directory together with everything after it.
 */
#include "ZipFormat.h"

#include <QFile>

namespace ZipFormat {

// Bytes are taken from the highest address down, so {0x34, 0x12} with n 2 gives 0x1234.
quint64 le(const uchar* p, int n) {
  quint64 v = 0;
  for (int i = n - 1; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

void putLe(QByteArray& b, quint64 v, int n) {
  for (int i = 0; i < n; ++i) b += char((v >> (8 * i)) & 0xFF);
}

bool readExtraField(const char* field, qint64 size, quint16 drop, QByteArray* kept) {
  if (kept) kept->clear();
  // Each block is a 2-byte id, a 2-byte length and that many data bytes. Example: a field of size
  // 9 holding one block of length 5 ends exactly at 9 and passes; length 6 fails.
  for (qint64 at = 0; at < size;) {
    if (size - at < 4) return false;
    const auto* p = reinterpret_cast<const uchar*>(field + at);
    const quint64 id = le(p, 2), length = le(p + 2, 2);
    if (qint64(length) > size - at - 4) return false;
    if (kept && id != drop) kept->append(field + at, qsizetype(4 + length));
    at += 4 + qint64(length);
  }
  return true;
}

bool readTail(QFile& f, Tail& t) {
  const qint64 size = f.size();
  // The end record is 22 bytes and its comment at most 65535, so the record must lie in the last
  // 22 + 65535 bytes.
  const qint64 window = qMin<qint64>(size, 22 + 65535);
  if (window < 22 || !f.seek(size - window)) return false;
  const QByteArray buf = f.read(window);
  if (buf.size() != window) return false;
  const auto* p = reinterpret_cast<const uchar*>(buf.constData());
  for (qint64 i = window - 22; i >= 0; --i) {
    if (le(p + i, 4) != 0x06054b50) continue;
    const qint64 commentLen = qint64(le(p + i + 20, 2));
    // Only a record whose comment reaches exactly the end of the file is taken.
    if (i + 22 + commentLen != window) continue;
    // Readers that take the last signature they find must come to this record too: another end
    // record or ZIP64 locator in the comment would show them another archive.
    const QByteArray after = buf.mid(qsizetype(i) + 4);
    if (after.contains("PK\x05\x06") || after.contains("PK\x06\x07")) return false;
    const qint64 eocd = size - window + i;
    quint64 cdSize = le(p + i + 12, 4);
    quint64 cdOffset = le(p + i + 16, 4);
    quint64 entries = le(p + i + 10, 2);
    qint64 recordPos = eocd;
    // A ZIP64 locator right before the end record points at the ZIP64 end record.
    if (eocd >= 20 && f.seek(eocd - 20)) {
      const QByteArray loc = f.read(20);
      const auto* l = reinterpret_cast<const uchar*>(loc.constData());
      if (loc.size() == 20 && le(l, 4) == 0x07064b50) {
        // The ZIP64 end record is read as a fixed 56 bytes just before the locator. If it does not
        // match, the 32-bit values stay in use.
        const qint64 zip64Pos = eocd - 20 - 56;
        if (zip64Pos >= 0 && f.seek(zip64Pos)) {
          const QByteArray rec = f.read(56);
          const auto* r = reinterpret_cast<const uchar*>(rec.constData());
          if (rec.size() == 56 && le(r, 4) == 0x06064b50) {
            entries = le(r + 32, 8);
            cdSize = le(r + 40, 8);
            cdOffset = le(r + 48, 8);
            recordPos = zip64Pos;
          }
        }
      }
    }
    if (quint64(recordPos) < cdSize) return false;
    t.start = recordPos - qint64(cdSize);
    t.cdSize = cdSize;
    t.entries = entries;
    // Example: a directory at file offset 1200 that claims offset 1000 gives a base of 200 bytes
    // ahead of the archive.
    t.base = t.start - qint64(cdOffset);
    if (t.base < 0) return false;
    t.comment = buf.mid(i + 22, commentLen);
    if (!f.seek(t.start)) return false;
    t.bytes = f.read(size - t.start);
    return t.bytes.size() == size - t.start;
  }
  return false;
}

}  // namespace ZipFormat
