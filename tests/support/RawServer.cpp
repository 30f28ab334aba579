/*
 * Records the bytes on each connection accepted on a free loopback port, and answers by hand or
 * from a queue. onNew appends a Conn per socket with a readyRead handler. That handler adds the
 * bytes and answers each newly complete request with the next of replies. send and closeConnection
 * act on the latest connection only.
 */
#include "RawServer.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

RawServer::RawServer(QObject* parent) : QObject(parent) {
  connect(&server_, &QTcpServer::newConnection, this, &RawServer::onNew);
  server_.listen(QHostAddress::LocalHost, 0);
}

QString RawServer::hostPort() const { return QString("127.0.0.1:%1").arg(port()); }

QByteArray RawServer::received(int i) const {
  if (connections_.isEmpty()) return {};
  // A negative i picks the latest connection. With no connection there is nothing, so an empty
  // array comes back.
  return connections_.at(i < 0 ? connections_.size() - 1 : i).data;
}

quint16 RawServer::peerPort(int i) const {
  if (connections_.isEmpty()) return 0;
  return connections_.at(i < 0 ? connections_.size() - 1 : i).peerPort;
}

int RawServer::requestCount() const {
  int n = 0;
  // Counts every blank-line ending: two pipelined GETs on one connection give 2.
  for (const Conn& c : connections_) n += int(c.data.count("\r\n\r\n"));
  return n;
}

bool RawServer::waitForRequests(int count, int ms) {
  QElapsedTimer t;
  t.start();
  // Each pass runs the event loop for 10 ms so that socket signals land, then counts again.
  while (requestCount() < count && t.elapsed() < ms) {
    QEventLoop loop;
    QTimer::singleShot(10, &loop, &QEventLoop::quit);
    loop.exec();
  }
  return requestCount() >= count;
}

void RawServer::takeWaitingConnections() {
  // A zero timeout never blocks. The loop ends once no connection is waiting.
  while (server_.waitForNewConnection(0)) {
  }
}

void RawServer::send(const QByteArray& bytes) {
  // The QPointer turns null once the socket object is deleted; then nothing is sent.
  if (connections_.isEmpty() || !connections_.last().socket) return;
  connections_.last().socket->write(bytes);
  connections_.last().socket->flush();
}

void RawServer::closeConnection() {
  if (connections_.isEmpty() || !connections_.last().socket) return;
  connections_.last().socket->disconnectFromHost();
}

void RawServer::onNew() {
  while (QTcpSocket* s = server_.nextPendingConnection()) {
    const int index = int(connections_.size());
    connections_.append(Conn{s, {}, s->peerPort(), 0});
    // The lambda captures the index, not a reference: appending may move Conn elements, and
    // connections_ only grows.
    connect(s, &QTcpSocket::readyRead, this, [this, s, index] {
      Conn& c = connections_[index];
      c.data += s->readAll();
      while (c.answered < int(c.data.count("\r\n\r\n"))) {
        ++c.answered;
        // replied_ is shared by all connections, so replies go out in order of arrival. For
        // example, with replies {A, B} and closeAfterReply set, the first connection gets A and
        // the next gets B. A request that arrives after the replies run out is still counted as
        // answered, with nothing sent.
        if (replied_ >= replies.size()) continue;
        s->write(replies.at(replied_++));
        s->flush();
        if (closeAfterReply) s->disconnectFromHost();
      }
    });
  }
}

QByteArray httpReply(const QByteArray& body, const QByteArray& status) {
  // For body "aaaa" the header says "Content-Length: 4".
  return "HTTP/1.1 " + status + "\r\nContent-Type: text/xml\r\nContent-Length: " + QByteArray::number(body.size()) +
         "\r\n\r\n" + body;
}
