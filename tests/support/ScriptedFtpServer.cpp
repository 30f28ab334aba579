/*
 * Plays a scripted FTP server. Each control connection gets the greeting. Its bytes are cut into
 * CRLF lines, recorded in commands, and answered by the test's answer hook or defaultAnswer. Every
 * reply passes through reply(), which puts prefixNext in front and queues pieces that
 * writeNextPiece drains on timers. Each PASV opens a listener numbered by pasvCount_. APPE marks a
 * transfer in transferControl_, transferPasv_ and transferData_, and binds the data connection of
 * the latest PASV, whether it came before or after. finishTransfer ends it once the client closes
 * or dropAfter is reached. Lambdas capture indices into controls_ and data_, which only grow.
 */
#include "ScriptedFtpServer.h"

#include <QTest>

#include <algorithm>

ScriptedFtpServer::ScriptedFtpServer(QObject* parent) : QObject(parent) {
  connect(&server_, &QTcpServer::newConnection, this, &ScriptedFtpServer::onControl);
  server_.listen(QHostAddress::LocalHost, 0);
}

ScriptedFtpServer::~ScriptedFtpServer() {
  // Open sockets are torn down with their listeners after this body: their last signals must not
  // reach a server that is half gone.
  for (const DataConnection& dc : data_)
    if (dc.socket) QObject::disconnect(dc.socket, nullptr, this, nullptr);
  for (const Control& c : controls_)
    if (c.socket) QObject::disconnect(c.socket, nullptr, this, nullptr);
}

QList<QByteArray> ScriptedFtpServer::verbs() const {
  QList<QByteArray> v;
  for (const QByteArray& line : commands) v.append(line.split(' ').first().toUpper());
  return v;
}

QByteArray ScriptedFtpServer::pasvReply(quint16 port, const QByteArray& host) {
  // Port 50000 gives "(127,0,0,1,195,80)", because 50000 = 195*256 + 80.
  return "227 Entering Passive Mode (" + host + "," + QByteArray::number(port / 256) + "," +
         QByteArray::number(port % 256) + ").\r\n";
}

quint16 ScriptedFtpServer::controlPeerPort(int i) const {
  // An index outside the list gives 0.
  return i >= 0 && i < controls_.size() ? controls_.at(i).peerPort : 0;
}

void ScriptedFtpServer::send(const QByteArray& bytes) {
  if (!controls_.isEmpty()) reply(int(controls_.size()) - 1, bytes);
}

bool ScriptedFtpServer::waitForControlsEnded(int timeoutMs) {
  // Connections still waiting are taken first, so they are counted and must end too. With no
  // control connection at all, the wait succeeds at once.
  while (server_.waitForNewConnection(0)) {
  }
  return QTest::qWaitFor(
      [this] { return std::all_of(controls_.cbegin(), controls_.cend(), [](const Control& c) { return c.ended; }); },
      timeoutMs);
}

void ScriptedFtpServer::onControl() {
  while (QTcpSocket* s = server_.nextPendingConnection()) {
    const int c = int(controls_.size());
    controls_.append(Control{s, s->peerPort(), {}, {}});
    connect(s, &QTcpSocket::readyRead, this, [this, c] { onControlBytes(c); });
    connect(s, &QTcpSocket::disconnected, this, [this, c] {
      onControlBytes(c);
      // The last bytes are read before ended is set, so ended means everything was read.
      controls_[c].ended = true;
    });
    reply(c, greeting);
  }
}

void ScriptedFtpServer::onControlBytes(int c) {
  Control& ctl = controls_[c];
  if (!ctl.socket || !ctl.socket->isOpen()) return;
  ctl.pending += ctl.socket->readAll();
  qsizetype end;
  // An unended tail stays in pending. For example, "USER a\r\nPA" runs "USER a" and keeps "PA".
  while ((end = controls_[c].pending.indexOf("\r\n")) >= 0) {
    const QByteArray line = controls_[c].pending.left(end);
    controls_[c].pending.remove(0, end + 2);
    onCommand(c, line);
  }
}

void ScriptedFtpServer::onCommand(int c, const QByteArray& line) {
  commands.append(line);
  if (answer) {
    // An empty answer reaches reply(), which sends nothing.
    if (std::optional<QByteArray> a = answer(line)) {
      reply(c, *a);
      return;
    }
  }
  reply(c, defaultAnswer(c, line));
}

QByteArray ScriptedFtpServer::defaultAnswer(int c, const QByteArray& line) {
  const QByteArray verb = line.split(' ').first().toUpper();
  if (verb == "USER") return "331 Password required\r\n";
  if (verb == "PASS") return "230 Logged in\r\n";
  if (verb == "TYPE") return "200 Type set to I\r\n";
  if (verb == "PASV") {
    const int pasv = ++pasvCount_;
    auto listener = std::make_unique<QTcpServer>();
    listener->listen(QHostAddress::LocalHost, 0);
    QTcpServer* l = listener.get();
    // The listener lives in listeners_ until the server goes, so its raw pointer stays valid and
    // earlier data connections stay up.
    connect(l, &QTcpServer::newConnection, this, [this, pasv, l] { onDataConnection(pasv, l); });
    listeners_.push_back(std::move(listener));
    Q_EMIT passiveListening(l->serverPort());
    return pasvReply(l->serverPort(), pasvHost);
  }
  // With no file, SIZE gets 550.
  if (verb == "SIZE") return file ? "213 " + QByteArray::number(file->size()) + "\r\n" : "550 No such file\r\n";
  if (verb == "DELE") {
    if (!file) return "550 No such file\r\n";
    file.reset();
    return "250 Deleted\r\n";
  }
  if (verb == "APPE") {
    transferControl_ = c;
    transferPasv_ = pasvCount_;
    transferData_ = -1;
    for (int d = 0; d < data_.size(); ++d)
      if (data_[d].pasv == transferPasv_ && data_[d].socket) transferData_ = d;
    QByteArray r = "150 Opening data connection\r\n";
    if (transferData_ >= 0) {
      data_[transferData_].carriedTransfer = true;
      // Bytes that came before the command, or an end that came before it, are the transfer's.
      QTimer::singleShot(0, this, [this, d = transferData_] {
        if (d != transferData_) return;
        onDataBytes(d);
        // A close that came before APPE did not finish the transfer then, since the connection was
        // not the transfer's yet.
        if (transferData_ == d && data_[d].closedByClient) finishTransfer(d, false);
      });
    }
    return r;
  }
  if (verb == "QUIT") {
    QPointer<QTcpSocket> s = controls_[c].socket;
    // The close waits so that the 221, queued after this returns, can go out first.
    QTimer::singleShot(50, this, [s] {
      if (s) s->disconnectFromHost();
    });
    return "221 Bye\r\n";
  }
  return "502 Command not implemented\r\n";
}

void ScriptedFtpServer::reply(int c, QByteArray bytes) {
  if (bytes.isEmpty()) return;
  // prefixNext is used once and cleared. An empty reply leaves it for the next one.
  bytes = std::exchange(prefixNext, {}) + bytes;
  Control& ctl = controls_[c];
  if (!ctl.socket) return;
  const bool idle = ctl.out.isEmpty();
  if (pieceSize > 0) {
    for (qsizetype i = 0; i < bytes.size(); i += pieceSize) ctl.out.append(bytes.mid(i, pieceSize));
  } else {
    ctl.out.append(bytes);
  }
  // Only an empty queue starts the chain. Otherwise a timer chain is already draining it and will
  // reach these pieces. With pieceSize 4, "220 ready\r\n" goes out as "220 ", "read", "y\r\n".
  if (idle) writeNextPiece(c);
}

void ScriptedFtpServer::writeNextPiece(int c) {
  Control& ctl = controls_[c];
  if (ctl.out.isEmpty() || !ctl.socket) return;
  ctl.socket->write(ctl.out.takeFirst());
  ctl.socket->flush();
  // Pieces leave a few milliseconds apart, so that each arrives on its own.
  if (!ctl.out.isEmpty()) QTimer::singleShot(pieceSize > 0 ? 5 : 0, this, [this, c] { writeNextPiece(c); });
}

void ScriptedFtpServer::onDataConnection(int pasv, QTcpServer* listener) {
  while (QTcpSocket* s = listener->nextPendingConnection()) {
    const int d = int(data_.size());
    DataConnection dc;
    dc.socket = s;
    dc.pasv = pasv;
    dc.peerPort = s->peerPort();
    data_.append(dc);
    // A data connection made after APPE to that APPE's PASV becomes the transfer's.
    if (transferControl_ >= 0 && transferData_ < 0 && pasv == transferPasv_) {
      transferData_ = d;
      data_[d].carriedTransfer = true;
    }
    connect(s, &QTcpSocket::readyRead, this, [this, d] { onDataBytes(d); });
    connect(s, &QTcpSocket::disconnected, this, [this, d] {
      // A null socket means onDataBytes dropped it and already finished the transfer.
      if (!data_[d].socket) return;
      onDataBytes(d);
      data_[d].closedByClient = true;
      if (d == transferData_) finishTransfer(d, false);
    });
  }
}

void ScriptedFtpServer::onDataBytes(int d) {
  DataConnection& dc = data_[d];
  if (!dc.socket) return;
  if (dc.socket->isOpen()) dc.received += dc.socket->readAll();
  if (d != transferData_ || dropAfter < 0 || dc.received.size() < dropAfter) return;
  // With dropAfter 1000 and 1500 bytes received, the file keeps 1000.
  dc.received.truncate(dropAfter);
  dropAfter = -1;
  QTcpSocket* s = dc.socket;
  // The socket is cleared before abort, so the disconnected handler returns early instead of
  // finishing the transfer a second time.
  dc.socket = nullptr;
  s->abort();
  finishTransfer(d, true);
}

void ScriptedFtpServer::finishTransfer(int d, bool dropped) {
  // An absent file starts empty, so the transfer's bytes make it.
  if (!file) file = QByteArray();
  const int c = transferControl_;
  transferControl_ = transferData_ = -1;
  ++transfersDone_;
  // hangUpKeeping applies only to a transfer the client closed. The control connection is then
  // reset with no 226.
  if (!dropped && hangUpKeeping >= 0) {
    *file += data_[d].received.left(hangUpKeeping);
    hangUpKeeping = -1;
    if (QTcpSocket* s = controls_[c].socket) s->abort();
    return;
  }
  *file += data_[d].received;
  reply(c, dropped ? "426 Connection closed; transfer aborted.\r\n" : "226 Transfer complete.\r\n");
}
