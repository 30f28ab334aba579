#pragma once
// How one file becomes member data, for both writers of the zip library: whether it is stored
// or deflated, line ends converted, encrypted, and the member's flags; and the "adding:" and total
// messages of a run.
#include <QByteArray>

#include <zlib.h>

#include <functional>

class QFile;
class ZipJob;
struct ZipItem;

// Files are read, and stored data copied, in pieces of this size.
constexpr qint64 kZipChunk = 1 << 20;

// How one file's data is kept.
struct ZipEncoding {
  bool stored = false;
  bool binary = false;
  bool zip64 = false;
  bool encrypted = false;
  uLong cryptCrc = 0;  // the CRC, known before the data when encrypting
};

class ZipEncoder {
public:
  explicit ZipEncoder(const ZipJob& job) : job_(job) {}

  // Takes the member data as it is produced; false when it could not be written.
  using Sink = std::function<bool(const char*, size_t)>;
  // Opens the file of it and decides how its data is kept; chunk receives the first read.
  int prepare(const ZipItem& it, QFile& src, QByteArray& chunk, ZipEncoding& e) const;
  // Converts, compresses and encrypts the data of src (first chunk given) into sink. in and out
  // count the bytes before and after, crc is over the bytes before compression.
  int encode(QFile& src, QByteArray chunk, const ZipEncoding& e, const Sink& sink, quint64& in, quint64& out,
             uLong& crc) const;
  // The general-purpose flags of its member.
  uLong flagOf(const ZipItem& it, const ZipEncoding& e) const;
  // The "adding:" message of a member written; counts it into the totals.
  void reportAdded(const ZipItem& it, const ZipEncoding& e, quint64 in, quint64 out);
  // The closing total line of a verbose run.
  void reportTotals() const;

private:
  const ZipJob& job_;
  quint64 totalIn_ = 0, totalOut_ = 0;
};
