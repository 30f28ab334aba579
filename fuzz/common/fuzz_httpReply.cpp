// The raw GET's reply half, fed a reply stream in random data events and then the connection's
// close. Besides not crashing: the file never holds more than Content-Length bytes nor more than
// the caller's maximum, and always exactly the bytes that follow the header in the stream; a
// Content-Length above the maximum writes nothing; a reply framed by its length is complete
// exactly when all of them are written, one that runs to the close only at the close and with
// the expected bytes; a caller that takes a file only whole gets a "200" of its length or
// nothing; a failure is never put down to the file, which always takes its bytes; and how the
// stream is cut into data events changes nothing.
#include "Files.h"
#include "FuzzSupport.h"
#include "socketGet.h"

#include <QFile>

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <random>

namespace {
// Enough for a header on either side of its 64 KB bound.
constexpr size_t kMaxStream = 70000;

struct Outcome {
  socketGet::Status status;
  qint64 contentLen;
  QByteArray file;
};

QString target() { return scratchFolder() + "/body"; }

// Runs the stream through a fresh reply state in events of the given lengths, checking what each
// event leaves in the file.
Outcome run(const QByteArray& stream, const QList<qsizetype>& cuts, qint64 maxLen, bool exactFile) {
  QFile::remove(target());
  socketGet::Reply state;
  state.localFile = target();
  state.maxLen = maxLen;
  state.exactFile = exactFile;
  const qsizetype headerEnd = stream.indexOf("\r\n\r\n");
  qsizetype at = 0;
  for (const qsizetype n : cuts) {
    const QByteArray event = stream.mid(at, n);
    at += n;
    socketGet::writeBody(state, socketGet::takeBody(state, event));
    if (state.status == socketGet::Status::Receiving || state.status == socketGet::Status::Complete) {
      FUZZ_CHECK(headerEnd >= 0, "a body without a header");
      const QByteArray file = readAll(target());
      const QByteArray arrived = stream.mid(headerEnd + 4, at - headerEnd - 4);
      FUZZ_CHECK(file.size() <= state.contentLen, QString::number(file.size()));
      FUZZ_CHECK(state.contentLen <= maxLen, "a reply above the maximum was taken");
      FUZZ_CHECK(file == arrived.left(state.contentLen), "file differs from the stream");
      FUZZ_CHECK(state.writePos == file.size() && state.recvLen == file.size(), QString::number(state.writePos));
      // One that runs to the close is complete only there.
      const bool whole = !state.untilClose && file.size() == state.contentLen;
      FUZZ_CHECK((state.status == socketGet::Status::Complete) == whole, QString::number(file.size()));
    }
  }
  const bool untilClose = state.status == socketGet::Status::Receiving && state.untilClose;
  socketGet::endOfStream(state);
  // The scratch file always takes what it is given: a failure is always the stream's.
  FUZZ_CHECK(state.fileError.isEmpty(), state.fileError);
  if (untilClose)
    FUZZ_CHECK((state.status == socketGet::Status::Complete) == (readAll(target()).size() == state.contentLen),
               "the close ended a body of the wrong length");
  if (exactFile && state.status == socketGet::Status::Complete) {
    FUZZ_CHECK(state.contentLen == maxLen && readAll(target()).size() == maxLen, "a file of another length was taken");
    FUZZ_CHECK(stream.startsWith("HTTP/1.") && stream.mid(8, 4) == " 200", "a reply other than 200 was taken");
  }
  if (state.status == socketGet::Status::Failed && state.writePos == 0)
    FUZZ_CHECK(readAll(target()) == "<missing>" || readAll(target()).isEmpty(), "a failed reply left bytes behind");
  return {state.status, state.contentLen, readAll(target())};
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  std::minstd_rand cutter(in.ConsumeIntegral<uint32_t>());
  // Mostly a maximum that lets the body through, sometimes one the reply may exceed.
  const qint64 maxLen = in.ConsumeBool() ? qint64(kMaxStream) : in.ConsumeIntegralInRange<qint64>(0, 4096);
  // Sometimes a caller that takes only a whole file of exactly that length.
  const bool exactFile = in.ConsumeIntegralInRange<int>(0, 3) == 0;
  const std::string raw = in.ConsumeRemainingBytesAsString();
  if (raw.size() > kMaxStream) return -1;
  const QByteArray stream(raw.data(), qsizetype(raw.size()));

  QList<qsizetype> cuts;
  for (qsizetype left = stream.size(); left > 0;) {
    // Mostly short events, now and then a long one, sometimes an empty one.
    const qsizetype n = qMin<qsizetype>(left, cutter() % 4 == 0 ? qsizetype(cutter() % 2048) : qsizetype(cutter() % 16));
    cuts << n;
    left -= n;
  }
  const Outcome whole = run(stream, {stream.size()}, maxLen, exactFile);
  const Outcome cut = run(stream, cuts, maxLen, exactFile);
  FUZZ_CHECK(cut.status == whole.status, QString::number(int(cut.status)) + " / " + QString::number(int(whole.status)));
  if (whole.status != socketGet::Status::Failed && whole.status != socketGet::Status::AwaitingHead) {
    FUZZ_CHECK(cut.contentLen == whole.contentLen, QString::number(cut.contentLen));
    FUZZ_CHECK(cut.file == whole.file, "the cut stream wrote other bytes");
  }
  return 0;
}
