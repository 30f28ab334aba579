#include "HttpAnswer.h"

#include <QList>

#include <algorithm>

namespace {

// An answer header (with any 1xx answers ahead of it) that has not ended after this many bytes,
// or a chunk-size or trailer line longer than this, is no answer we can follow.
constexpr qsizetype kMaxHead = 64 * 1024;
constexpr int kMaxInterim = 8;

// A whole number of decimal digits only; false for anything else.
bool decimal(const QByteArray& text, qint64& value) {
  if (text.isEmpty() || text.size() > 18) return false;
  for (const char c : text)
    if (c < '0' || c > '9') return false;
  value = text.toLongLong();
  return true;
}

// The end of the first line in data and the bytes that end it (LF or CR LF); -1 when none yet.
qsizetype lineEnd(const QByteArray& data, qsizetype from, qsizetype& endLength) {
  const qsizetype lf = data.indexOf('\n', from);
  if (lf < 0) return -1;
  endLength = (lf > from && data[lf - 1] == '\r') ? 2 : 1;
  return lf - (endLength - 1);
}

}  // namespace

HttpAnswer::State HttpAnswer::take(const QByteArray& bytes) {
  if (state_ != State::Reading || bytes.isEmpty()) return state_;
  in_ += bytes;
  if (!parse()) return fail();
  if (state_ == State::Complete) in_.clear();
  return state_;
}

HttpAnswer::State HttpAnswer::closed() {
  if (state_ != State::Reading) return state_;
  if (headRead_ && framing_ == Framing::UntilClose) return state_ = State::Complete;
  return fail();
}

HttpAnswer::State HttpAnswer::fail() {
  in_.clear();
  body_.clear();
  status_ = 0;
  return state_ = State::Failed;
}

bool HttpAnswer::parse() {
  if (!headRead_) {
    if (!parseHead()) return false;
    if (!headRead_) return true;
  }
  switch (framing_) {
    case Framing::Length: {
      const qsizetype n = qsizetype(std::min<qint64>(remaining_, in_.size()));
      body_ += in_.left(n);
      in_.clear();  // anything after the answer's own bytes is not ours
      remaining_ -= n;
      if (remaining_ == 0) state_ = State::Complete;
      return true;
    }
    case Framing::UntilClose:
      body_ += in_;
      in_.clear();
      return limit_ <= 0 || body_.size() <= limit_;
    case Framing::Chunked:
      return parseChunks();
  }
  return false;
}

bool HttpAnswer::parseHead() {
  for (;;) {
    // The header ends with its first empty line.
    qsizetype from = 0, endLength = 0, end = -1;
    for (qsizetype at; (at = lineEnd(in_, from, endLength)) >= 0; from = at + endLength) {
      if (at == from) {
        end = at;
        break;
      }
    }
    if (end < 0) return in_.size() <= kMaxHead;
    const QByteArray head = in_.left(end);
    in_.remove(0, end + endLength);

    const QList<QByteArray> lines = head.split('\n');
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    qint64 code = 0;
    if (!first.value(0).startsWith("HTTP/") || first.value(1).size() != 3 || !decimal(first.value(1), code)) return false;
    if (code >= 100 && code < 200 && code != 101) {
      // An interim answer: the real one follows on the same connection.
      if (++interim_ > kMaxInterim) return false;
      continue;
    }
    qint64 length = -1;
    bool chunked = false;
    for (qsizetype i = 1; i < lines.size(); ++i) {
      const QByteArray line = lines[i].endsWith('\r') ? lines[i].chopped(1) : lines[i];
      const qsizetype colon = line.indexOf(':');
      if (colon <= 0) continue;
      const QByteArray name = line.left(colon).trimmed().toLower();
      const QByteArray value = line.mid(colon + 1).trimmed();
      if (name == "content-length") {
        qint64 v = 0;
        // Two lengths that disagree leave no way to tell where the answer ends.
        if (!decimal(value, v) || (length >= 0 && v != length)) return false;
        length = v;
      } else if (name == "transfer-encoding") {
        chunked = value.toLower().split(',').constLast().trimmed() == "chunked";
      } else if (name == "content-type") {
        contentType_ = value;
      }
    }
    status_ = int(code);
    headRead_ = true;
    if (code == 204 || code == 304 || noBody_) {
      framing_ = Framing::Length;
      length = 0;
    } else if (chunked) {
      framing_ = Framing::Chunked;
    } else if (length >= 0) {
      framing_ = Framing::Length;
    } else {
      framing_ = Framing::UntilClose;
    }
    if (framing_ == Framing::Length) {
      // A body announced longer than the limit is refused before any of it is read.
      if (limit_ > 0 && length > limit_) return false;
      remaining_ = length;
    }
    return true;
  }
}

bool HttpAnswer::parseChunks() {
  for (;;) {
    qsizetype endLength = 0, end = -1;
    switch (chunk_) {
      case Chunk::Size: {
        if ((end = lineEnd(in_, 0, endLength)) < 0) return in_.size() <= kMaxHead;
        QByteArray size = in_.left(end);
        in_.remove(0, end + endLength);
        const qsizetype extension = size.indexOf(';');
        if (extension >= 0) size.truncate(extension);
        size = size.trimmed();
        if (size.isEmpty() || size.size() > 15) return false;
        bool ok = false;
        remaining_ = size.toLongLong(&ok, 16);
        if (!ok || remaining_ < 0) return false;
        if (limit_ > 0 && body_.size() + remaining_ > limit_) return false;
        chunk_ = remaining_ == 0 ? Chunk::Trailer : Chunk::Data;
        break;
      }
      case Chunk::Data: {
        if (in_.isEmpty()) return true;
        const qsizetype n = qsizetype(std::min<qint64>(remaining_, in_.size()));
        body_ += in_.left(n);
        in_.remove(0, n);
        remaining_ -= n;
        if (remaining_ == 0) chunk_ = Chunk::DataEnd;
        break;
      }
      case Chunk::DataEnd:
        if (in_.isEmpty() || (in_.size() == 1 && in_[0] == '\r')) return true;
        if (in_.startsWith("\r\n")) in_.remove(0, 2);
        else if (in_.startsWith('\n')) in_.remove(0, 1);
        else return false;
        chunk_ = Chunk::Size;
        break;
      case Chunk::Trailer:
        if ((end = lineEnd(in_, 0, endLength)) < 0) return in_.size() <= kMaxHead;
        in_.remove(0, end + endLength);
        if (end == 0) {
          state_ = State::Complete;
          return true;
        }
        break;
    }
  }
}
