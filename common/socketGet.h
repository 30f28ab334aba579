#pragma once
// A raw HTTP/1.1 GET written by hand on a Winsock, with the body of the reply written into a
// local file while it arrives. Two halves without an object around them: the caller owns the
// socket and the reply state, calls `request` once per file and `reply` (or `readReply` then
// `writeBody`) for every DataArrival of the socket.
#include <QByteArray>
#include <QFile>
#include <QString>

#include <memory>

class Winsock;

namespace socketGet {

// The parts of an address. Everything between "http://" and the next "/" is the host; a
// ":port" at its end picks the port (80 without one).
struct Address {
  QString url;       // the address with "http://" in front
  QString host;      // as written, with its ":port" when there is one: the Host header
  QString hostName;  // the host without ":port": what is connected to
  int port = 80;
  QString path;      // from the first "/" after the host on; "/" when there is none
  bool ok = false;   // false: the address cannot be requested (empty host, bad port, blanks, line ends)
};

Address parseAddress(const QString& address);

// The request's bytes: the GET line and the fixed header lines, each ended by CR LF, and the
// empty line.
QByteArray requestText(const Address& a);

enum class Status {
  AwaitingHead,  // request sent; the reply's header has not ended yet
  Receiving,     // header read; body bytes still owed
  Complete,      // recvLen == contentLen
  Failed,        // a reply the caller cannot take (see Reply::exactFile), no usable "Content-Length:", one
                 // above maxLen, a body in chunks, a header over 64 KB, or the file cannot be written; the
                 // connection is closed, since its stream can no longer be followed
};

// The reply state, one per caller, kept between data events.
struct Reply {
  QString localFile;        // receives the body
  qint64 maxLen = 0;        // the longest body accepted: a longer "Content-Length:" fails the reply
  // Set by a caller that takes a file only whole: the reply must be "200" with a body of exactly
  // maxLen bytes, framed by a "Content-Length:" of that value or, without one, by the close of the
  // connection after that many bytes. Without it any status is taken, with a "Content-Length:" up
  // to maxLen.
  bool exactFile = false;
  double startTime = 0;     // monotonic seconds: the request's start, then the transfer's start
  bool isHead = false;      // the last data event ended the reply's header
  qint64 contentLen = 0;    // the reply's "Content-Length:"
  int fileKB = 0;           // contentLen in KB, two decimals, then halves to even
  qint64 headLen = 0;       // bytes of the header up to and including its empty line
  qint64 recvLen = 0;       // body bytes received
  qint64 writePos = 0;      // body bytes written to localFile: the next file offset
  Status status = Status::AwaitingHead;
  QString fileError;        // why localFile could not be made or written; empty while it could
  bool untilClose = false;  // the body has no "Content-Length:" and ends with the connection
  bool keepAlive = false;   // once complete, the connection may carry the next request
  QByteArray head;          // header bytes collected until its empty line
  // The request last sent, so that it can go out once more on a new connection.
  QString address;
  int limitSeconds = 20;
  bool reused = false;      // it went out on a connection kept from an earlier reply
  bool resent = false;      // it has been sent once more already
  // localFile while its body arrives: opened (emptied) by the header's data event, kept open
  // between data events, closed by the last byte, a failure or the next request.
  std::unique_ptr<QFile> file;
};

enum class Result {
  Sent,      // the request went out (on a new or a kept-alive connection)
  TimedOut,  // no connection within the limit; the socket has been closed
  Refused,   // the address cannot be requested; nothing was sent or connected
};

// Seconds on a monotonic clock, with fractions: differences of two readings are elapsed time,
// with no jump at midnight or when the system clock is set.
double clockSeconds();

// The request half. A socket still connected to the same host and port is used again when the
// reply before on it was complete and left the connection open (HTTP/1.1 without "Connection:
// close", or HTTP/1.0 with "Connection: keep-alive"); any other is closed and connected anew.
// Waits, with the event loop running, up to limitSeconds for the connection. A reply whose body
// would be longer than maxLen bytes fails before anything of it is written.
Result request(Winsock& socket, const QString& address, Reply& state, qint64 maxLen, int limitSeconds = 20);

// What became of a reply whose connection ended (the peer's close or a failure) while it was owed.
enum class Ended {
  Resent,    // no byte of it had come on a kept connection: the request went out again on a new one
  Complete,  // a body that runs to the close has come whole
  Failed,    // a body that runs to the close came short or longer than expected
  Lost,      // the connection was lost; the reply will not come
};
// The caller's answer to its socket's closing or failing while a reply is owed. Bytes still
// waiting in the socket are to be taken (readReply) first.
Ended connectionEnded(Winsock& socket, Reply& state);
// The same on the reply state alone, for a connection that the peer closed in order: a body
// that runs to the close is complete when it holds its expected bytes, and fails otherwise; its
// file is closed. Any other reply is left as it is. Touches no socket.
void endOfStream(Reply& state);

// The reply half up to the writing: takes every waiting byte from the socket and returns the
// body bytes of this data event (empty while the header is still arriving). A reply that fails
// here closes the socket.
QByteArray readReply(Winsock& socket, Reply& state);
// The same on bytes already taken: the reply state moves on by one data event's bytes, and the
// body bytes among them are returned. Touches no socket and no file.
QByteArray takeBody(Reply& state, const QByteArray& data);
// Writes body bytes of one data event into localFile at writePos: the header's data event
// makes the file anew (whatever stood at its name, a link among others, is removed first, never
// followed). A file that cannot be made or written fails the reply with fileError set. Every byte is in the file when this returns (others may read it); the
// file is closed once the reply is complete or has failed.
void writeBody(Reply& state, const QByteArray& body);
// Closes localFile if a reply left it open part-way (a lost connection, the program ending);
// what has arrived stays in it.
void closeFile(Reply& state);
// Both steps; a failed write closes the socket too.
Status reply(Winsock& socket, Reply& state);

}  // namespace socketGet
