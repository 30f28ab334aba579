/*
 * Turns one source file into member data for the writers. prepare opens the file, reads the first
 * chunk and fills a ZipEncoding. encode then streams that chunk and the rest through line-end
 * conversion, raw deflate (unless stored) and encryption into the caller's sink, and returns the
 * sizes and the CRC. The CRC always covers the converted bytes before compression, so encryption,
 * which needs it up front, makes prepare read the whole file once more. reportAdded and
 * reportTotals keep the running byte counts for the run's messages.
 */
#include "ZipEncoder.h"

#include "Crc32.h"
#include "Logging.h"
#include "ZipFormat.h"
#include "ZipJob.h"

#include <QFile>
#include <QRandomGenerator>
#include <QScopeGuard>

#include <memory>
#include <vector>

namespace {

// Line-end conversion over a stream of chunks.
class LineEnds {
public:
  // When both conversions are asked for, CRLF to LF wins and the other is dropped.
  LineEnds(bool toLf, bool toCrlf) : toLf_(toLf), toCrlf_(toCrlf && !toLf) {}
  bool active() const { return toLf_ || toCrlf_; }
  // State carries across calls, so a CR at the end of one chunk is settled by the first byte of
  // the next. last must be true only for the final chunk, so that a trailing lone CR is flushed.
  // Example: chunks "a\r" then "\nb" give "a" and then "\nb".
  QByteArray convert(const QByteArray& in, bool last) {
    QByteArray out;
    // One extra byte in eight is a guess for added CRs; the array still grows past it when needed.
    out.reserve(in.size() + (toCrlf_ ? in.size() / 8 : 0) + 1);
    for (const char c : in) {
      if (toLf_) {
        // A CR that is not followed by LF is kept as it is.
        if (pendingCr_) {
          pendingCr_ = false;
          if (c == '\n') { out += '\n'; continue; }
          out += '\r';
        }
        if (c == '\r') pendingCr_ = true;
        else out += c;
      } else {
        // prevCr_ stops an existing CRLF, even one split over two chunks, from becoming CR CR LF.
        if (c == '\n' && !prevCr_) out += '\r';
        out += c;
        prevCr_ = c == '\r';
      }
    }
    if (last && pendingCr_) {
      out += '\r';
      pendingCr_ = false;
    }
    return out;
  }

private:
  bool toLf_, toCrlf_;
  bool pendingCr_ = false, prevCr_ = false;
};

// The traditional zip encryption (the one every unzip reads).
class ZipCrypto {
public:
  // The keys start from fixed values and are stirred with each password byte. An instance serves
  // one member, since every encrypted byte advances the keys.
  explicit ZipCrypto(const QByteArray& password) : table_(get_crc_table()) {
    for (const char c : password) update(uchar(c));
  }
  void encrypt(unsigned char* p, size_t n) {
    for (size_t i = 0; i < n; ++i) {
      const unsigned t = (keys_[2] | 2) & 0xFFFF;
      const unsigned char plain = p[i];
      p[i] = plain ^ uchar((t * (t ^ 1)) >> 8);
      // The keys advance with the plain byte, so bytes must pass through in stream order, header
      // first.
      update(plain);
    }
  }

private:
  uint32_t crc(uint32_t c, unsigned char b) const { return (c >> 8) ^ uint32_t(table_[(c ^ b) & 0xFF]); }
  void update(unsigned char b) {
    keys_[0] = crc(keys_[0], b);
    keys_[1] = (keys_[1] + (keys_[0] & 0xFF)) * 134775813u + 1;
    keys_[2] = crc(keys_[2], uchar(keys_[1] >> 24));
  }
  const z_crc_t* table_;
  uint32_t keys_[3] = {0x12345678u, 0x23456789u, 0x34567890u};
};

bool isPicture(const QByteArray& head) {
  return head.startsWith("\xFF\xD8\xFF") || head.startsWith("\x89PNG\r\n\x1A\n");
}

// Digit characters give their value, raw values 1 to 9 are taken as they are, and anything else, a
// zero byte included, gives zlib's default level.
int levelOf(char l) {
  if (l >= '0' && l <= '9') return l - '0';
  if (l >= 1 && l <= 9) return l;
  return Z_DEFAULT_COMPRESSION;
}

}  // namespace

uLong ZipEncoder::flagOf(const ZipItem& it, const ZipEncoding& e) const {
  bool ascii = true;
  // Any name byte of 0x80 or above sets the UTF-8 flag; bit 0 marks encryption.
  for (const char c : it.name) ascii = ascii && uchar(c) < 0x80;
  return (ascii ? 0 : ZipFormat::kUtf8Flag) | (e.encrypted ? 1 : 0);
}

void ZipEncoder::reportAdded(const ZipItem& it, const ZipEncoding& e, quint64 in, quint64 out) {
  totalIn_ += in;
  totalOut_ += out;
  if (it.folder || e.stored) {
    job_.print("  adding: " + it.name + " (stored 0%)");
    return;
  }
  // The saving in percent, floored at zero when the data grew: 1000 bytes in and 250 out give 75.
  const int percent = in == 0 ? 0 : int(qMax<qint64>(0, 100 - qint64(out * 100 / in)));
  job_.print("  adding: " + it.name + " (deflated " + QByteArray::number(percent) + "%)");
}

int ZipEncoder::prepare(const ZipItem& it, QFile& src, QByteArray& chunk, ZipEncoding& e) const {
  const ZipOptions& o = job_.options();
  if (src.open(QIODevice::ReadOnly)) chunk = src.read(kZipChunk);
  // This covers both a failed open and a failed first read.
  if (!src.isOpen() || src.error() != QFileDevice::NoError) {
    qCWarning(lcPlatform, "file %s cannot be read for its zip archive: %s", qUtf8Printable(src.fileName()),
              qUtf8Printable(src.errorString()));
    return ZpErrRead;
  }
  e.binary = chunk.contains('\0');
  // Empty files, recognised pictures and level 0 are stored rather than deflated.
  e.stored = it.size == 0 || isPicture(chunk) || levelOf(o.level) == 0;
  const bool doubling = o.lfToCrlf && !o.crlfToLf && !e.binary;
  // LF to CRLF can at most double text, so the threshold is checked against that bound: a
  // 0x80000000-byte text file gets ZIP64 headers.
  e.zip64 = (doubling ? it.size * 2 : it.size) >= ZipFormat::kZip64Threshold;
  e.encrypted = !job_.password().isEmpty();
  if (e.encrypted) {
    // The encryption header carries the CRC, so one pass over the converted bytes comes first.
    LineEnds pre(o.crlfToLf && !e.binary, o.lfToCrlf && !e.binary);
    e.cryptCrc = 0;
    QByteArray c = chunk;
    for (;;) {
      // A short read ends the file, and so does a full chunk that leaves the file at its end. An
      // empty file is one empty last chunk.
      const bool last = c.size() < kZipChunk || src.atEnd();
      const QByteArray data = pre.active() ? pre.convert(c, last) : c;
      e.cryptCrc = crc32Update(e.cryptCrc, data.constData(), size_t(data.size()));
      if (last) break;
      c = src.read(kZipChunk);
      if (c.isEmpty() && src.error() != QFileDevice::NoError) return ZpErrRead;
    }
    // Puts the file back just after the first chunk, which the caller still holds and passes to
    // encode.
    if (!src.seek(chunk.size())) return ZpErrRead;
  }
  return ZpOk;
}

int ZipEncoder::encode(QFile& src, QByteArray chunk, const ZipEncoding& e, const Sink& sink, quint64& in,
                       quint64& out, uLong& crc) const {
  const ZipOptions& o = job_.options();
  LineEnds ends(o.crlfToLf && !e.binary, o.lfToCrlf && !e.binary);
  std::unique_ptr<ZipCrypto> crypto;
  // Each member gets a fresh cipher keyed by the password.
  if (e.encrypted) crypto = std::make_unique<ZipCrypto>(job_.password());
  std::vector<unsigned char> zbuf(kZipChunk);
  auto put = [&](unsigned char* p, size_t n) {
    if (crypto) crypto->encrypt(p, n);
    out += n;
    return n == 0 || sink(reinterpret_cast<const char*>(p), n);
  };
  if (crypto) {
    unsigned char head[12];
    // Ten random bytes come first, then the top two bytes of the CRC that prepare computed.
    for (int i = 0; i < 10; ++i) head[i] = uchar(QRandomGenerator::system()->generate());
    head[10] = uchar(e.cryptCrc >> 16);
    head[11] = uchar(e.cryptCrc >> 24);
    if (!put(head, sizeof head)) return ZpErrWrite;
  }
  z_stream ds{};
  // Negative window bits make deflate write raw data without a zlib wrapper, as zip members need.
  if (!e.stored &&
      deflateInit2(&ds, levelOf(o.level), Z_DEFLATED, -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY) != Z_OK)
    return ZpErrInternal;
  // Frees the deflate state on every return path once it has been set up.
  auto end = qScopeGuard([&] {
    if (!e.stored) deflateEnd(&ds);
  });
  crc = 0;
  in = out = 0;
  for (;;) {
    const bool last = chunk.size() < kZipChunk || src.atEnd();
    QByteArray data = ends.active() ? ends.convert(chunk, last) : chunk;
    crc = crc32Update(crc, data.constData(), size_t(data.size()));
    in += quint64(data.size());
    if (e.stored) {
      if (!put(reinterpret_cast<unsigned char*>(data.data()), size_t(data.size()))) return ZpErrWrite;
    } else {
      ds.next_in = reinterpret_cast<Bytef*>(data.data());
      ds.avail_in = uInt(data.size());
      int z = Z_OK;
      do {
        ds.next_out = zbuf.data();
        ds.avail_out = uInt(zbuf.size());
        z = deflate(&ds, last ? Z_FINISH : Z_NO_FLUSH);
        if (z == Z_STREAM_ERROR) return ZpErrInternal;
        if (!put(zbuf.data(), zbuf.size() - ds.avail_out)) return ZpErrWrite;
      } while (ds.avail_out == 0 || (last && z != Z_STREAM_END));
    }
    if (last) break;
    chunk = src.read(kZipChunk);
    if (chunk.isEmpty() && src.error() != QFileDevice::NoError) return ZpErrRead;
  }
  // A read error that still let the loop finish is reported here.
  return src.error() == QFileDevice::NoError ? ZpOk : ZpErrRead;
}

// The totals count every member reported through reportAdded on this encoder.
void ZipEncoder::reportTotals() const {
  if (job_.options().verbose)
    job_.print("total bytes=" + QByteArray::number(totalIn_) + ", compressed=" + QByteArray::number(totalOut_));
}
