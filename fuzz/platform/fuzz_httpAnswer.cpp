// The request component's answer reading, fed a stream in random pieces. Besides not crashing:
// how the stream is cut into pieces changes nothing; a body never passes the limit; a failed
// answer keeps no body; and a body sent chunked in random chunk sizes reads back as itself
// exactly when it fits the limit.
#include "FuzzSupport.h"
#include "HttpAnswer.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>

namespace {
// Longer headers fail by their length once they have arrived in pieces, so the whole stream
// stays below that to compare cuts.
constexpr size_t kMaxStream = 60000;

struct Outcome {
  HttpAnswer::State state;
  int status;
  QByteArray body;
  QByteArray contentType;
  bool operator==(const Outcome& o) const {
    return state == o.state && status == o.status && body == o.body && contentType == o.contentType;
  }
};

Outcome run(const QByteArray& stream, const QList<qsizetype>& cuts, qint64 limit, bool close) {
  HttpAnswer answer(limit);
  qsizetype at = 0;
  for (const qsizetype n : cuts) {
    answer.take(stream.mid(at, n));
    at += n;
    FUZZ_CHECK(limit <= 0 || answer.body().size() <= limit, "a body past the limit");
  }
  if (close) answer.closed();
  if (answer.state() == HttpAnswer::State::Failed)
    FUZZ_CHECK(answer.body().isEmpty() && answer.status() == 0, "a failed answer kept its body");
  return {answer.state(), answer.status(), answer.body(), answer.contentType()};
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  const qint64 limit = in.ConsumeBool() ? 0 : in.ConsumeIntegralInRange<qint64>(1, 300);
  const bool close = in.ConsumeBool();
  const bool chunked = in.ConsumeBool();
  QByteArray stream, sent;
  if (chunked) {
    // A body in chunks of the sizes the input picks, written as a server would.
    stream = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    while (in.remaining_bytes() > 2 && stream.size() < qsizetype(kMaxStream) - 600) {
      const size_t n = in.ConsumeIntegralInRange<size_t>(1, 300);
      const std::string piece = in.ConsumeBytesAsString(n);
      if (piece.empty()) break;
      sent += QByteArray::fromStdString(piece);
      stream += QByteArray::number(qsizetype(piece.size()), 16) + "\r\n" + QByteArray::fromStdString(piece) + "\r\n";
    }
    stream += "0\r\n\r\n";
  } else {
    stream = QByteArray::fromStdString(in.ConsumeBytesAsString(std::min(kMaxStream, in.remaining_bytes())));
  }
  QList<qsizetype> cuts;
  for (qsizetype left = stream.size(); left > 0;) {
    const qsizetype n = in.remaining_bytes() ? in.ConsumeIntegralInRange<qsizetype>(1, left) : left;
    cuts << n;
    left -= n;
  }
  const Outcome whole = run(stream, {stream.size()}, limit, close);
  const Outcome pieces = run(stream, cuts, limit, close);
  FUZZ_CHECK(whole == pieces, "the cuts changed the outcome: " + QString::fromLatin1(stream.left(200).toPercentEncoding()));
  if (chunked) {
    const bool fits = limit <= 0 || sent.size() <= limit;
    FUZZ_CHECK((whole.state == HttpAnswer::State::Complete) == fits, "chunked answer: " + QString::number(sent.size()));
    FUZZ_CHECK(!fits || whole.body == sent, "chunked body read wrongly");
  }
  return 0;
}
