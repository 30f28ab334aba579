#include "socketGet.h"

#include "VbMath.h"
#include "Winsock.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace socketGet {
namespace {

// A header longer than this, its empty line included, is not an HTTP reply we can use.
constexpr qsizetype kMaxHead = 64 * 1024;

// Bytes that would split the request line or a header line, or end the path early.
bool unsafe(const QString& s) {
  for (const QChar c : s)
    if (c.unicode() <= 0x20 || c.unicode() == 0x7F) return true;
  return false;
}

// Splits "name", "name:port" or "[v6]:port" into the name to connect to and the port.
bool splitHost(const QString& host, QString& name, int& port) {
  port = 80;
  QString rest;
  if (host.startsWith('[')) {
    const int close = host.indexOf(']');
    if (close < 0) return false;
    name = host.mid(1, close - 1);
    rest = host.mid(close + 1);
  } else {
    const int colon = host.indexOf(':');
    if (colon >= 0 && host.indexOf(':', colon + 1) >= 0) return false;  // bare IPv6: ambiguous
    name = colon < 0 ? host : host.left(colon);
    rest = colon < 0 ? QString() : host.mid(colon);
  }
  if (name.isEmpty()) return false;
  if (rest.isEmpty()) return true;
  if (!rest.startsWith(':') || rest.size() < 2) return false;
  bool ok = false;
  const QStringView digits = QStringView(rest).mid(1);
  for (const QChar c : digits)
    if (c < u'0' || c > u'9') return false;
  port = digits.toInt(&ok);
  return ok && port > 0 && port <= 65535;
}

bool digits(const QByteArray& text) {
  return !text.isEmpty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// What a reply's header says about its body and its connection.
struct Head {
  int status = 0;             // the status line's code; 0 when the line is not "HTTP/1.x NNN ..."
  bool http11 = false;        // "HTTP/1.1" (or a later 1.x): the connection stays open unless told
  bool hasLength = false;     // one "Content-Length:" (or several that agree)
  bool badLength = false;     // one that is not a number, or several that disagree
  qint64 length = 0;
  bool transferCoded = false; // "Transfer-Encoding:": the body is not its own bytes
  bool close = false;         // "Connection: close"
  bool keepAlive = false;     // "Connection: keep-alive"
};

// Header names and "Connection:" tokens are compared without regard to case; blanks around a
// value are not part of it.
Head readHead(const QByteArray& header) {
  Head h;
  const QList<QByteArray> lines = header.split('\n');
  // "HTTP/1.1 200 OK": the version, one blank, three digits, then a blank or the end.
  const QByteArray status = lines.value(0).endsWith('\r') ? lines.value(0).chopped(1) : lines.value(0);
  if (status.size() >= 12 && status.startsWith("HTTP/1.") && digits(status.mid(7, 1)) && status[8] == ' ' &&
      digits(status.mid(9, 3)) && (status.size() == 12 || status[12] == ' ')) {
    h.status = status.mid(9, 3).toInt();
    h.http11 = status[7] >= '1';
  }
  for (qsizetype i = 1; i < lines.size(); ++i) {
    const QByteArray line = lines[i].endsWith('\r') ? lines[i].chopped(1) : lines[i];
    const qsizetype colon = line.indexOf(':');
    if (colon < 0) continue;
    const QByteArray name = line.left(colon).toLower();
    const QByteArray value = line.mid(colon + 1).trimmed();
    if (name == "content-length") {
      bool ok = digits(value);
      const qint64 v = ok ? value.toLongLong(&ok) : 0;
      if (!ok || (h.hasLength && v != h.length)) h.badLength = true;
      h.length = v;
      h.hasLength = true;
    } else if (name == "transfer-encoding") {
      h.transferCoded = true;
    } else if (name == "connection") {
      for (const QByteArray& token : value.split(',')) {
        const QByteArray t = token.trimmed().toLower();
        h.close = h.close || t == "close";
        h.keepAlive = h.keepAlive || t == "keep-alive";
      }
    }
  }
  return h;
}

// Sends the request on the socket's open connection (reuse) or on a new one, which it waits for
// with the event loop running, up to the request's limit.
Result send(Winsock& socket, const Address& a, Reply& state, bool reuse) {
  state.startTime = clockSeconds();
  state.reused = reuse;
  if (!reuse) {
    if (socket.State() != Winsock::sckClosed) socket.Close();
    socket.setRemoteHost(a.hostName);
    socket.setRemotePort(a.port);
    if (!socket.Connect()) return Result::TimedOut;  // nothing started: no connection will come
  }

  QPointer<Winsock> s(&socket);
  QElapsedTimer elapsed;
  elapsed.start();
  const qint64 limitMs = qint64(state.limitSeconds) * 1000;
  while (s && s->State() != Winsock::sckConnected) {
    const qint64 left = limitMs - elapsed.elapsed();
    // A refused or failed connect never becomes a connection: it is reported at once rather
    // than at the limit.
    const int now = s->State();
    const bool lost = now == Winsock::sckError || now == Winsock::sckClosing || now == Winsock::sckClosed;
    if (left < 0 || lost) {
      s->Close();
      return Result::TimedOut;
    }
    // Other events run meanwhile; the wait ends on a change of the socket or at the limit.
    QEventLoop loop;
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    QObject::connect(s.data(), &Winsock::StateChanged, &loop, &QEventLoop::quit);
    QObject::connect(s.data(), &QObject::destroyed, &loop, &QEventLoop::quit);
    limit.start(int(left) + 1);
    if (loop.exec() < 0) {
      // The program is ending: no event loop runs any more, so nothing can connect.
      if (s) s->Close();
      return Result::TimedOut;
    }
  }
  if (!s) return Result::TimedOut;

  closeFile(state);  // a reply given up part-way
  state.status = Status::AwaitingHead;
  state.head.clear();
  state.isHead = false;
  state.recvLen = 0;
  state.untilClose = false;
  state.keepAlive = false;
  s->SendData(requestText(a));
  s->Flush();
  return Result::Sent;
}

}  // namespace

Address parseAddress(const QString& address) {
  Address a;
  a.url = address.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) ? address : "http://" + address;
  const int slash = a.url.indexOf('/', 7);
  a.host = slash < 0 ? a.url.mid(7) : a.url.mid(7, slash - 7);
  a.path = slash < 0 ? QStringLiteral("/") : a.url.mid(slash);
  a.ok = !unsafe(a.host) && !unsafe(a.path) && splitHost(a.host, a.hostName, a.port);
  return a;
}

QByteArray requestText(const Address& a) {
  const QString text = "GET " + a.path + " HTTP/1.1\r\n"
                       "Accept: */*\r\n"
                       "Accept: text/html\r\n"
                       "Referer: " + a.url + ".html\r\n"
                       "Host: " + a.host + "\r\n"
                       "Connection: Keep-Alive\r\n"
                       "\r\n";
  return text.toLocal8Bit();
}

double clockSeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

Result request(Winsock& socket, const QString& address, Reply& state, qint64 maxLen, int limitSeconds) {
  const Address a = parseAddress(address);
  state.startTime = clockSeconds();
  state.maxLen = maxLen;
  state.address = address;
  state.limitSeconds = limitSeconds;
  state.resent = false;
  if (!a.ok) return Result::Refused;
  // Anything else on the connection (a reply given up part-way, bytes past a reply, a close the
  // server announced or one that has happened) leaves nothing to send the next request on.
  const bool reuse = socket.State() == Winsock::sckConnected && socket.RemoteHost() == a.hostName &&
                     socket.RemotePort() == a.port && state.status == Status::Complete && state.keepAlive;
  return send(socket, a, state, reuse);
}

Ended connectionEnded(Winsock& socket, Reply& state) {
  // A server may close a kept connection just as the next request goes out (its idle limit, its
  // number of requests per connection): nothing of the reply has been lost, so it is asked again.
  if (state.status == Status::AwaitingHead && state.head.isEmpty() && state.reused && !state.resent) {
    state.resent = true;
    return send(socket, parseAddress(state.address), state, false) == Result::Sent ? Ended::Resent : Ended::Lost;
  }
  // Only an orderly close ends a body that runs to the close; a failed connection loses it.
  if (socket.State() == Winsock::sckClosing && state.status == Status::Receiving && state.untilClose) {
    endOfStream(state);
    socket.Close();
    return state.status == Status::Complete ? Ended::Complete : Ended::Failed;
  }
  return Ended::Lost;
}

void endOfStream(Reply& state) {
  if (state.status != Status::Receiving || !state.untilClose) return;
  if (state.recvLen != state.contentLen) {
    state.status = Status::Failed;
    closeFile(state);
    return;
  }
  state.status = Status::Complete;
  if (!state.file) return;
  state.file->close();
  if (state.file->error() != QFileDevice::NoError) {
    // A file this machine would not take is no fault of the server's.
    state.fileError = state.file->errorString();
    state.status = Status::Failed;
  }
  state.file.reset();
}

QByteArray readReply(Winsock& socket, Reply& state) {
  const QByteArray data = socket.GetData();
  const Status before = state.status;
  const QByteArray body = takeBody(state, data);
  if (state.status == Status::Failed && before != Status::Failed) socket.Close();
  return body;
}

QByteArray takeBody(Reply& state, const QByteArray& data) {
  state.isHead = false;
  switch (state.status) {
    case Status::AwaitingHead: {
      state.head += data;
      const qsizetype end = state.head.indexOf("\r\n\r\n");
      // The bound holds however the header arrives: in pieces or in one read.
      if (end < 0 ? state.head.size() > kMaxHead : end + 4 > kMaxHead) {
        state.status = Status::Failed;
        state.head.clear();
        return {};
      }
      if (end < 0) return {};
      const QByteArray header = state.head.left(end + 4);
      QByteArray body = state.head.mid(end + 4);
      state.head.clear();
      const Head h = readHead(header);
      // A body in chunks, or of a length the header does not say plainly, cannot be cut out.
      bool usable = !h.transferCoded && !h.badLength;
      if (state.exactFile)
        usable = usable && h.status == 200 && (!h.hasLength || h.length == state.maxLen);
      else
        usable = usable && h.hasLength && h.length <= state.maxLen;
      const qint64 length = h.hasLength ? h.length : state.maxLen;
      if (!usable || (!h.hasLength && body.size() > length)) {
        state.status = Status::Failed;
        return {};
      }
      state.isHead = true;
      state.untilClose = !h.hasLength;
      state.keepAlive = h.hasLength && !h.close && (h.http11 || h.keepAlive);
      state.contentLen = length;
      state.startTime = clockSeconds();
      state.fileKB = int(VbMath::roundEven(std::round(double(length) / 1024.0 * 100.0) / 100.0));
      state.headLen = end + 4;
      // Bytes past the body belong to no reply we asked for, and leave the stream at a place
      // no next reply can be read from.
      if (body.size() > length) {
        body.truncate(length);
        state.keepAlive = false;
      }
      state.recvLen = body.size();
      state.status = !state.untilClose && state.recvLen == state.contentLen ? Status::Complete : Status::Receiving;
      return body;
    }
    case Status::Receiving: {
      QByteArray body = data;
      const qint64 owed = state.contentLen - state.recvLen;
      if (body.size() > owed) {
        // A body that runs to the close is longer than expected.
        if (state.untilClose) {
          state.status = Status::Failed;
          return {};
        }
        body.truncate(owed);
        state.keepAlive = false;
      }
      state.recvLen += body.size();
      if (!state.untilClose && state.recvLen == state.contentLen) state.status = Status::Complete;
      return body;
    }
    case Status::Complete:
      if (!data.isEmpty()) state.keepAlive = false;
      break;
    case Status::Failed: break;
  }
  return {};
}

void writeBody(Reply& state, const QByteArray& body) {
  if (state.status == Status::Failed) {
    closeFile(state);
    return;
  }
  const auto fail = [&] {
    state.fileError = state.file ? state.file->errorString() : QString();
    closeFile(state);
    state.status = Status::Failed;
  };
  state.fileError.clear();
  if (state.isHead) {
    // The header's event makes the file anew, so an older, longer file keeps no tail, and a link
    // planted at its name leads nowhere: it is removed, and the new file is made only where
    // nothing stands. Unbuffered: each event's bytes go to the file at once, where a reader
    // finds them.
    closeFile(state);
    QFile::remove(state.localFile);
    state.file = std::make_unique<QFile>(state.localFile);
    state.writePos = 0;
    if (!state.file->open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered)) {
      fail();
      return;
    }
  } else if (body.isEmpty()) {
    return;
  }
  if (!state.file || state.file->write(body) != body.size()) {
    fail();
    return;
  }
  state.writePos += body.size();
  if (state.status == Status::Complete) {
    state.file->close();
    if (state.file->error() != QFileDevice::NoError) fail();
    state.file.reset();
  }
}

void closeFile(Reply& state) {
  if (state.file) state.file->close();
  state.file.reset();
}

Status reply(Winsock& socket, Reply& state) {
  const QByteArray body = readReply(socket, state);
  if (state.status == Status::Failed) return state.status;
  writeBody(state, body);
  if (state.status == Status::Failed) socket.Close();
  return state.status;
}

}  // namespace socketGet
