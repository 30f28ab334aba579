#pragma once
// An HTTP/1.x answer read as its bytes arrive: the status line and header (1xx answers ahead of
// it passed over), then the body by its framing: Content-Length, chunked, or everything up to the
// close. With a limit, a body longer than it fails the answer the moment it shows. Touches no
// socket: the owner hands in what arrives and tells of the close.
#include <QByteArray>

class HttpAnswer {
public:
  enum class State { Reading, Complete, Failed };

  // limit: the longest body accepted in bytes (0: none). noBody: the request was a HEAD.
  explicit HttpAnswer(qint64 limit = 0, bool noBody = false) : limit_(limit), noBody_(noBody) {}

  // Moves on by bytes that arrived; what follows a complete answer is not looked at.
  State take(const QByteArray& bytes);
  // The connection has ended: only an answer without a length of its own is complete by that.
  State closed();

  State state() const { return state_; }
  int status() const { return status_; }  // 0 until the header is read, and once failed
  QByteArray body() const { return body_; }  // empty once failed
  QByteArray contentType() const { return contentType_; }

private:
  enum class Framing { Length, Chunked, UntilClose };
  enum class Chunk { Size, Data, DataEnd, Trailer };
  bool parse();
  bool parseHead();
  bool parseChunks();
  State fail();

  qint64 limit_;
  bool noBody_;
  State state_ = State::Reading;
  QByteArray in_;  // bytes taken and not yet used
  bool headRead_ = false;
  Framing framing_ = Framing::UntilClose;
  qint64 remaining_ = 0;  // Length: body bytes still owed; Chunked: bytes left of the current chunk
  Chunk chunk_ = Chunk::Size;
  int interim_ = 0;       // 1xx answers passed over before the real one
  int status_ = 0;
  QByteArray body_;
  QByteArray contentType_;
};
