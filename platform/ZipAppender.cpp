#include "ZipAppender.h"

#include "Crc32.h"
#include "Logging.h"
#include "ZipEncoder.h"
#include "ZipFormat.h"
#include "ZipJob.h"

#include <QFile>

#include <fcntl.h>
#include <unistd.h>

#include <future>
#include <optional>
#include <vector>

using ZipFormat::putLe;

namespace {

bool syncToDisk(QFileDevice& f) { return f.flush() && ::fsync(f.handle()) == 0; }

class Appender {
public:
  explicit Appender(const ZipJob& job) : job_(job), encoder_(job) {}
  int run();

private:
  int writeMember(QFile& f, qint64 base, const ZipItem& it, QByteArray& cd);

  const ZipJob& job_;
  ZipEncoder encoder_;
};

// The new members go where the central directory began, then the old directory records, the new
// ones and the end records follow. Only the directory is rewritten.
int Appender::run() {
  QFile f(job_.archive());
  if (!f.open(QIODevice::ReadWrite)) {
    qCWarning(lcPlatform, "zip archive %s cannot be opened: %s", qUtf8Printable(f.fileName()),
              qUtf8Printable(f.errorString()));
    return ZpErrCreate;
  }
  ZipFormat::Tail tail;
  if (!ZipFormat::readTail(f, tail)) return ZpErrNotAZip;
  int r = f.seek(tail.start) ? ZpOk : ZpErrWrite;
  QByteArray cd = tail.bytes.left(qsizetype(tail.cdSize));
  const std::vector<const ZipItem*>& adds = job_.adds();
  for (size_t i = 0; r == ZpOk && i < adds.size(); ++i) r = writeMember(f, tail.base, *adds[i], cd);
  if (r == ZpOk) {
    const quint64 entries = tail.entries + adds.size();
    const quint64 cdOffset = quint64(f.pos() - tail.base);
    const quint64 cdSize = quint64(cd.size());
    QByteArray end;
    if (entries >= 0xFFFF || cdOffset >= 0xFFFFFFFFull || cdSize >= 0xFFFFFFFFull) {
      const quint64 recordOffset = cdOffset + cdSize;
      putLe(end, 0x06064b50, 4);
      putLe(end, 44, 8);
      putLe(end, (3 << 8) | 45, 2);
      putLe(end, 45, 2);
      putLe(end, 0, 4);
      putLe(end, 0, 4);
      putLe(end, entries, 8);
      putLe(end, entries, 8);
      putLe(end, cdSize, 8);
      putLe(end, cdOffset, 8);
      putLe(end, 0x07064b50, 4);
      putLe(end, 0, 4);
      putLe(end, recordOffset, 8);
      putLe(end, 1, 4);
    }
    putLe(end, 0x06054b50, 4);
    putLe(end, 0, 2);
    putLe(end, 0, 2);
    putLe(end, qMin<quint64>(entries, 0xFFFF), 2);
    putLe(end, qMin<quint64>(entries, 0xFFFF), 2);
    putLe(end, qMin<quint64>(cdSize, 0xFFFFFFFFull), 4);
    putLe(end, qMin<quint64>(cdOffset, 0xFFFFFFFFull), 4);
    putLe(end, quint64(job_.comment().size()), 2);
    end += job_.comment();
    const QByteArray all = cd + end;
    if (f.write(all) != all.size() || !f.resize(f.pos())) r = ZpErrWrite;
  }
  if (r == ZpOk) encoder_.reportTotals();
  // Not forced to disk run by run: an archive built member by member is made durable once, by
  // whoever finishes it. The writeback of what this run wrote is started now, without waiting
  // for it, so that it overlaps the next runs instead of all landing on that one sync.
  if (r == ZpOk && !f.flush()) r = ZpErrWrite;
  if (r == ZpOk) (void)::sync_file_range(f.handle(), tail.start, f.size() - tail.start, SYNC_FILE_RANGE_WRITE);
  if (r != ZpOk) {
    if (r == ZpErrCreate || r == ZpErrWrite)
      qCWarning(lcPlatform, "adding to zip archive %s failed: %s", qUtf8Printable(f.fileName()),
                qUtf8Printable(f.errorString()));
    // Put the old central directory back where the new members began.
    f.unsetError();
    const bool restored = f.resize(tail.start) && f.seek(tail.start) && f.write(tail.bytes) == tail.bytes.size();
    if (!syncToDisk(f) || !restored)
      qCWarning(lcPlatform, "zip archive %s may be damaged: its members before could not be restored: %s",
                qUtf8Printable(f.fileName()), qUtf8Printable(f.errorString()));
  }
  return r;
}

// Writes it as a member at the current position of f (in-place appending) and returns its
// central directory record in cd.
int Appender::writeMember(QFile& f, qint64 base, const ZipItem& it, QByteArray& cd) {
  if (!job_.notify(it)) return ZpErrAborted;
  ZipEncoding e;
  QFile src(it.source);
  QByteArray chunk;
  if (it.folder) e.stored = true;
  else if (int r = encoder_.prepare(it, src, chunk, e)) return r;
  const qint64 headerPos = f.pos();
  const uLong flag = encoder_.flagOf(it, e);
  const int method = e.stored ? 0 : Z_DEFLATED;
  const int needed = e.zip64 ? 45 : 20;
  auto localHeader = [&](uLong crc, quint64 csize, quint64 usize) {
    QByteArray h;
    putLe(h, 0x04034b50, 4);
    putLe(h, needed, 2);
    putLe(h, flag, 2);
    putLe(h, method, 2);
    putLe(h, it.dosDate, 4);
    putLe(h, crc, 4);
    putLe(h, e.zip64 ? 0xFFFFFFFFu : csize, 4);
    putLe(h, e.zip64 ? 0xFFFFFFFFu : usize, 4);
    putLe(h, quint64(it.name.size()), 2);
    putLe(h, e.zip64 ? 20 : 0, 2);
    h += it.name;
    if (e.zip64) {
      putLe(h, 1, 2);
      putLe(h, 16, 2);
      putLe(h, usize, 8);
      putLe(h, csize, 8);
    }
    return h;
  };
  const QByteArray placeholder = localHeader(0, 0, 0);
  if (f.write(placeholder) != placeholder.size()) return ZpErrWrite;

  quint64 in = 0, out = 0;
  uLong crc = 0;
  const ZipOptions& o = job_.options();
  const bool plainCopy = !it.folder && e.stored && !e.encrypted && (e.binary || !(o.crlfToLf || o.lfToCrlf));
  if (plainCopy) {
    // Stored as it is: the kernel copies the bytes while a second thread takes their CRC, both
    // over the same length, so that a run costs little more than the copy itself.
    if (!f.flush()) return ZpErrWrite;
    const qint64 size = src.size();
    if (size < chunk.size()) return ZpErrRead;
    auto crcOfSource = [fd = src.handle(), size, head = chunk]() -> std::optional<uLong> {
      uLong c = crc32Update(0, head.constData(), size_t(head.size()));
      std::vector<char> b(static_cast<size_t>(kZipChunk));
      for (qint64 at = head.size(); at < size;) {
        const ssize_t n = ::pread(fd, b.data(), size_t(qMin<qint64>(kZipChunk, size - at)), at);
        if (n <= 0) return std::nullopt;
        c = crc32Update(c, b.data(), size_t(n));
        at += n;
      }
      return c;
    };
    auto crcJob = std::async(size > chunk.size() ? std::launch::async : std::launch::deferred, crcOfSource);
    std::vector<char> buf(static_cast<size_t>(kZipChunk));
    loff_t from = 0, to = f.pos();
    qint64 copied = 0;
    while (copied < size) {
      const ssize_t n = ::copy_file_range(src.handle(), &from, f.handle(), &to, size_t(size - copied), 0);
      if (n <= 0) break;
      copied += n;
    }
    // Where the kernel cannot copy between these files, the bytes go through the buffer.
    if (copied < size) {
      if (!src.seek(copied) || !f.seek(qint64(to))) return ZpErrWrite;
      while (copied < size) {
        const qint64 n = src.read(buf.data(), qMin<qint64>(kZipChunk, size - copied));
        if (n <= 0) return ZpErrRead;
        if (f.write(buf.data(), n) != n) return ZpErrWrite;
        copied += n;
      }
    }
    const std::optional<uLong> sourceCrc = crcJob.get();
    if (!sourceCrc) return ZpErrRead;
    crc = *sourceCrc;
    if (!f.seek(headerPos + placeholder.size() + size)) return ZpErrWrite;
    in = out = quint64(size);
  } else if (!it.folder) {
    const ZipEncoder::Sink sink = [&](const char* p, size_t n) { return f.write(p, qint64(n)) == qint64(n); };
    if (int r = encoder_.encode(src, chunk, e, sink, in, out, crc)) return r;
  }
  if (!e.zip64 && (in >= 0xFFFFFFFFull || out >= 0xFFFFFFFFull)) return ZpErrInternal;
  const qint64 endPos = f.pos();
  const QByteArray header = localHeader(crc, out, in);
  if (!f.seek(headerPos) || f.write(header) != header.size() || !f.seek(endPos)) return ZpErrWrite;

  const quint64 offset = quint64(headerPos - base);
  const bool bigOffset = offset >= 0xFFFFFFFFull;
  QByteArray extra;
  if (e.zip64 || bigOffset) {
    QByteArray fields;
    if (e.zip64) {
      putLe(fields, in, 8);
      putLe(fields, out, 8);
    }
    if (bigOffset) putLe(fields, offset, 8);
    putLe(extra, 1, 2);
    putLe(extra, quint64(fields.size()), 2);
    extra += fields;
  }
  putLe(cd, 0x02014b50, 4);
  putLe(cd, (3 << 8) | (e.zip64 || bigOffset ? 45 : 30), 2);
  putLe(cd, e.zip64 || bigOffset ? 45 : 20, 2);
  putLe(cd, flag, 2);
  putLe(cd, method, 2);
  putLe(cd, it.dosDate, 4);
  putLe(cd, crc, 4);
  putLe(cd, e.zip64 ? 0xFFFFFFFFu : out, 4);
  putLe(cd, e.zip64 ? 0xFFFFFFFFu : in, 4);
  putLe(cd, quint64(it.name.size()), 2);
  putLe(cd, quint64(extra.size()), 2);
  putLe(cd, 0, 2);  // comment
  putLe(cd, 0, 2);  // disk
  putLe(cd, 0, 2);  // internal attributes
  putLe(cd, (it.mode << 16) | (it.folder ? 0x10 : 0), 4);
  putLe(cd, bigOffset ? 0xFFFFFFFFu : offset, 4);
  cd += it.name;
  cd += extra;
  encoder_.reportAdded(it, e, in, out);
  return ZpOk;
}

}  // namespace

int appendInPlace(const ZipJob& job) { return Appender(job).run(); }
