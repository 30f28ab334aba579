/*
 * Writes a zip archive through minizip into a QSaveFile, so any old archive stays in place until
 * the new one is committed. Minizip's file functions are routed to a Stream over a Qt file device,
 * and its failed flag tells disk errors apart from minizip's own. Rewriter::run walks the existing
 * members in archive order. It copies kept members raw with copyEntry, re-adds replaced ones with
 * addItem and skips deleted ones. It then adds the new items and closes with finish. Any failure
 * swallows further writes and cancels the save file.
 */
#include "ZipRewriter.h"

#include "Logging.h"
#include "ZipEncoder.h"
#include "ZipFormat.h"
#include "ZipJob.h"

#include <QFile>
#include <QSaveFile>

#include <minizip/unzip.h>
#include <minizip/zip.h>

#include <string>
#include <vector>

namespace {

// minizip's file functions over a QFileDevice: the "path" minizip passes to open is the Stream
// itself. With discard set, writes are swallowed, so a failed run can let minizip release its
// state without touching the file.
struct Stream {
  // The device minizip reads and writes; it is not owned here, and ioClose does not close it.
  QFileDevice* file = nullptr;
  bool discard = false;
  // Set by a failed read or a short write; callers check it after minizip calls to choose
  // ZpErrWrite over ZpErrInternal.
  bool failed = false;
};

// The path argument is the Stream pointer given to zipOpen2_64 or unzOpen2_64, returned as
// minizip's stream handle.
voidpf ZCALLBACK ioOpen(voidpf, const void* path, int) { return const_cast<void*>(path); }
uLong ZCALLBACK ioRead(voidpf, voidpf s, void* buf, uLong size) {
  auto* st = static_cast<Stream*>(s);
  const qint64 n = st->file->read(static_cast<char*>(buf), qint64(size));
  if (n < 0) st->failed = true;
  return n < 0 ? 0 : uLong(n);
}
uLong ZCALLBACK ioWrite(voidpf, voidpf s, const void* buf, uLong size) {
  auto* st = static_cast<Stream*>(s);
  // Reports every byte as written, so zipClose can finish after a failure without changing the
  // file.
  if (st->discard) return size;
  const qint64 n = st->file->write(static_cast<const char*>(buf), qint64(size));
  // A short write also marks failure, even though the partial count is still returned.
  if (n != qint64(size)) st->failed = true;
  return n < 0 ? 0 : uLong(n);
}
ZPOS64_T ZCALLBACK ioTell(voidpf, voidpf s) { return ZPOS64_T(static_cast<Stream*>(s)->file->pos()); }
long ZCALLBACK ioSeek(voidpf, voidpf s, ZPOS64_T offset, int origin) {
  auto* st = static_cast<Stream*>(s);
  qint64 target = qint64(offset);
  // The origin is turned into an absolute position; a negative target fails the seek with -1.
  if (origin == ZLIB_FILEFUNC_SEEK_CUR) target += st->file->pos();
  else if (origin == ZLIB_FILEFUNC_SEEK_END) target += st->file->size();
  return target >= 0 && st->file->seek(target) ? 0 : -1;
}
// Does nothing: the QSaveFile and QFile own their devices and close them themselves.
int ZCALLBACK ioClose(voidpf, voidpf) { return 0; }
int ZCALLBACK ioError(voidpf, voidpf s) { return static_cast<Stream*>(s)->failed ? 1 : 0; }

zlib_filefunc64_def fileFunctions() {
  zlib_filefunc64_def f{};
  f.zopen64_file = ioOpen;
  f.zread_file = ioRead;
  f.zwrite_file = ioWrite;
  f.ztell64_file = ioTell;
  f.zseek64_file = ioSeek;
  f.zclose_file = ioClose;
  f.zerror_file = ioError;
  return f;
}

class Rewriter {
public:
  explicit Rewriter(const ZipJob& job) : job_(job), encoder_(job) {}
  int run();

private:
  int addItem(zipFile zf, Stream& s, const ZipItem& it);
  int copyEntry(unzFile uf, zipFile zf, Stream& s);
  int finish(zipFile zf, Stream& s);

  const ZipJob& job_;
  ZipEncoder encoder_;
};

int Rewriter::run() {
  QSaveFile out(job_.archive());
  // Without the direct-write fallback, a folder where no temporary file can be made fails the open
  // instead of writing over the target in place.
  out.setDirectWriteFallback(false);
  const auto failed = [&out](int r) {
    qCWarning(lcPlatform, "zip archive %s not written: %s", qUtf8Printable(out.fileName()),
              qUtf8Printable(out.errorString()));
    return r;
  };
  if (!out.open(QIODevice::WriteOnly)) return failed(ZpErrCreate);
  Stream s{&out};
  zlib_filefunc64_def ff = fileFunctions();
  // APPEND_STATUS_CREATE starts an empty archive; existing members are copied in below rather than
  // appended to.
  zipFile zf = zipOpen2_64(&s, APPEND_STATUS_CREATE, nullptr, &ff);
  if (!zf) return ZpErrCreate;
  int r = ZpOk;
  if (job_.exists()) {
    // The members the archive holds, in their order: kept, replaced or left out.
    const std::vector<ZipEntry>& entries = job_.entries();
    QFile old(job_.archive());
    Stream os{&old};
    zlib_filefunc64_def off = fileFunctions();
    unzFile uf = old.open(QIODevice::ReadOnly) ? unzOpen2_64(&os, &off) : nullptr;
    // A failed open of the old archive and an unreadable zip directory both end as ZpErrNotAZip.
    if (!uf) r = ZpErrNotAZip;
    // Relies on entries being in the archive's order: step i moves unzip one member on and treats
    // entries[i] as that member; running off the end gives ZpErrNotAZip.
    for (size_t i = 0; r == ZpOk && i < entries.size(); ++i) {
      r = i == 0 ? unzGoToFirstFile(uf) : unzGoToNextFile(uf);
      if (r != UNZ_OK) {
        r = ZpErrNotAZip;
        break;
      }
      const ZipEntry& en = entries[i];
      if (job_.deletes().contains(en.key)) {
        job_.print("deleting: " + en.name);
        continue;
      }
      // A replaced member is written where the old one stood, so the archive keeps its order.
      if (const ZipItem* it = job_.replaces().value(en.key)) r = addItem(zf, s, *it);
      else r = copyEntry(uf, zf, s);
    }
    if (uf) unzClose(uf);
  }
  const std::vector<const ZipItem*>& adds = job_.adds();
  // New items follow the existing members in the job's order; the loop stops at the first failure.
  for (size_t i = 0; r == ZpOk && i < adds.size(); ++i) r = addItem(zf, s, *adds[i]);
  if (r == ZpOk) r = finish(zf, s);
  else {
    // Writes are swallowed, so zipClose only frees minizip's state and puts no central directory
    // into the file.
    s.discard = true;
    zipClose(zf, nullptr);
  }
  // Only create and write failures log the save file's error; the other failures are reported by
  // their code alone.
  if (r == ZpErrCreate || r == ZpErrWrite) failed(r);
  if (r != ZpOk) {
    // Removes the temporary file, leaving any old archive untouched.
    out.cancelWriting();
    return r;
  }
  // commit renames the finished file over the archive; a failed rename counts as a write error.
  return out.commit() ? ZpOk : failed(ZpErrWrite);
}

// Adds it through minizip (new and rewritten archives); the data is encoded here and handed raw.
int Rewriter::addItem(zipFile zf, Stream& s, const ZipItem& it) {
  if (!job_.notify(it)) return ZpErrAborted;
  zip_fileinfo zi{};
  zi.tmz_date = it.tmz;
  // The Unix mode goes in the upper 16 bits and 0x10 marks a folder: mode 0100644 gives
  // 0x81A40000, and a folder with 040755 gives 0x41ED0010.
  zi.external_fa = it.mode << 16 | (it.folder ? 0x10 : 0);
  ZipEncoding e;
  QFile src(it.source);
  QByteArray chunk;
  // Folders carry no data, so they are stored and skip the encoder.
  if (it.folder) e.stored = true;
  else if (int r = encoder_.prepare(it, src, chunk, e)) return r;
  // Raw mode, the 1 after level 0, makes minizip write the encoder's bytes as they are, with the
  // method and flag the encoder chose.
  if (zipOpenNewFileInZip4_64(zf, it.name.constData(), &zi, nullptr, 0, nullptr, 0, nullptr, e.stored ? 0 : Z_DEFLATED,
                              0, 1, -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr, 0, ZipFormat::kMadeByUnix,
                              encoder_.flagOf(it, e), e.zip64 ? 1 : 0) != ZIP_OK)
    return s.failed ? ZpErrWrite : ZpErrInternal;
  quint64 in = 0, out = 0;
  uLong crc = 0;
  if (!it.folder) {
    const ZipEncoder::Sink sink = [&](const char* p, size_t n) {
      return zipWriteInFileInZip(zf, p, unsigned(n)) == ZIP_OK;
    };
    // A sink that fails without a failed write is minizip's compressor or state, not the disk.
    if (int r = encoder_.encode(src, chunk, e, sink, in, out, crc))
      return r == ZpErrWrite && !s.failed ? ZpErrInternal : r;
  }
  // The raw close takes the uncompressed size and CRC from the encoder, since minizip never saw
  // the plain data; a failed Stream turns even a successful close into ZpErrWrite.
  if (zipCloseFileInZipRaw64(zf, in, crc) != ZIP_OK || s.failed) return s.failed ? ZpErrWrite : ZpErrInternal;
  encoder_.reportAdded(it, e, in, out);
  return ZpOk;
}

// Copies the entry unzip stands on into zf without recompressing it.
int Rewriter::copyEntry(unzFile uf, zipFile zf, Stream& s) {
  unz_file_info64 info{};
  // Each 64 KiB buffer holds the longest name, extra field or comment that the 16-bit zip length
  // fields allow.
  std::vector<char> name(65536), extra(65536), comment(65536);
  if (unzGetCurrentFileInfo64(uf, &info, name.data(), uLong(name.size()), extra.data(), uLong(extra.size()),
                              comment.data(), uLong(comment.size())) != UNZ_OK)
    return ZpErrNotAZip;
  // Only stored and deflated members can be carried over.
  if (info.compression_method != 0 && info.compression_method != Z_DEFLATED) return ZpErrUnsupportedMember;
  int method = 0, level = 0;
  // The final 1 opens the member raw, so its compressed bytes are read without being inflated.
  if (unzOpenCurrentFile2(uf, &method, &level, 1) != UNZ_OK) return ZpErrNotAZip;
  std::vector<char> local(65536);
  const int localSize = unzGetLocalExtrafield(uf, local.data(), unsigned(local.size()));
  // minizip writes its own ZIP64 fields, so the old ones are left out; every block is checked
  // first, since minizip would trust their sizes.
  QByteArray localKept, globalKept;
  if (!ZipFormat::readExtraField(local.data(), qMax(localSize, 0), 0x0001, &localKept) ||
      !ZipFormat::readExtraField(extra.data(), qint64(info.size_file_extra), 0x0001, &globalKept)) {
    unzCloseCurrentFile(uf);
    return ZpErrNotAZip;
  }
  // Room for the ZIP64 blocks minizip may add within the 16-bit field lengths.
  if (localKept.size() > 0xFFFF - 32 || globalKept.size() > 0xFFFF - 32) {
    unzCloseCurrentFile(uf);
    return ZpErrUnsupportedMember;
  }
  zip_fileinfo zi{};
  zi.dosDate = info.dosDate;
  zi.internal_fa = info.internal_fa;
  zi.external_fa = info.external_fa;
  const bool encrypted = info.flag & 1;
  // Sizes go into the local header, so no data descriptor follows; an encrypted entry keeps the
  // bit because its check byte depends on it.
  const uLong flag = encrypted ? info.flag : (info.flag & ~uLong(0x0008));
  // A size at or above 0xFFFFFFFF needs ZIP64 fields, which minizip writes itself.
  const int zip64 = info.compressed_size >= 0xFFFFFFFFull || info.uncompressed_size >= 0xFFFFFFFFull ? 1 : 0;
  // An empty comment is passed as nullptr, so the entry gets none.
  const std::string entryComment(comment.data(), info.size_file_comment);
  const std::string entryName(name.data(), info.size_filename);
  // Keeps the original method, version made by and flags, with raw set so the bytes pass through
  // unchanged.
  int r = zipOpenNewFileInZip4_64(zf, entryName.c_str(), &zi, localKept.constData(), unsigned(localKept.size()),
                                  globalKept.constData(), unsigned(globalKept.size()),
                                  entryComment.empty() ? nullptr : entryComment.c_str(),
                                  int(info.compression_method), 0, 1, -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY,
                                  nullptr, 0, info.version, flag, zip64);
  std::vector<char> buf(kZipChunk);
  while (r == ZIP_OK) {
    const int n = unzReadCurrentFile(uf, buf.data(), unsigned(buf.size()));
    if (n < 0) {
      unzCloseCurrentFile(uf);
      return ZpErrNotAZip;
    }
    // 0 marks the end of the member's data.
    if (n == 0) break;
    r = zipWriteInFileInZip(zf, buf.data(), unsigned(n));
  }
  unzCloseCurrentFile(uf);
  // The original size and CRC are written, since raw writes give minizip neither.
  if (r == ZIP_OK) r = zipCloseFileInZipRaw64(zf, info.uncompressed_size, info.crc);
  if (r != ZIP_OK || s.failed) return s.failed ? ZpErrWrite : ZpErrInternal;
  return ZpOk;
}

int Rewriter::finish(zipFile zf, Stream& s) {
  const QByteArray& comment = job_.comment();
  // Writes the central directory and, when the job has one, the archive comment; totals are
  // reported only after this succeeds.
  const int r = zipClose(zf, comment.isEmpty() ? nullptr : comment.constData());
  if (r != ZIP_OK || s.failed) return s.failed ? ZpErrWrite : ZpErrInternal;
  encoder_.reportTotals();
  return ZpOk;
}

}  // namespace

// Each call builds its own Rewriter and encoder for the job.
int rewriteArchive(const ZipJob& job) { return Rewriter(job).run(); }
