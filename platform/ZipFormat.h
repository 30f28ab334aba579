#pragma once
// The zip format's records as bytes, shared by the zip library's job and its two writers:
// little-endian fields, extra-field blocks, and the archive's tail (central directory, end
// records, comment).
#include <QByteArray>
#include <QtGlobal>

#include <zlib.h>

class QFile;

namespace ZipFormat {

// Below 4 GiB with room for deflate's worst growth: larger members get ZIP64 headers up front.
constexpr quint64 kZip64Threshold = 0xFF000000ull;
constexpr uLong kMadeByUnix = (3 << 8) | 30;
constexpr uLong kUtf8Flag = 0x0800;

// The n-byte little-endian number at p.
quint64 le(const uchar* p, int n);
// Appends v as n little-endian bytes.
void putLe(QByteArray& b, quint64 v, int n);

// Walks the blocks of an extra field (id, size, data). False when a block does not fit in the
// field, as a hostile archive may declare; otherwise kept (when given) receives every block whose
// id is not drop.
bool readExtraField(const char* field, qint64 size, quint16 drop = 0, QByteArray* kept = nullptr);

struct Tail {
  qint64 start = 0;   // where the central directory begins in the file
  QByteArray bytes;   // from start to the end of the file
  QByteArray comment;
  quint64 cdSize = 0;
  quint64 entries = 0;
  qint64 base = 0;    // bytes before the archive proper (offsets count from here)
};

// Finds the end records of the archive in f. False when f holds none.
bool readTail(QFile& f, Tail& t);

}  // namespace ZipFormat
