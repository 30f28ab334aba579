#include "Winsock.h"

#include "Logging.h"

#include <QHostAddress>
#include <QIODevice>
#include <QTcpSocket>
#include <QTimerEvent>

#include <algorithm>

#include <linux/sockios.h>
#include <sys/ioctl.h>

namespace {
// A stream goes out in chunks of this size, with no more than kQueued bytes waiting in the
// socket at a time.
constexpr qint64 kChunk = 256 * 1024;
constexpr qint64 kQueued = 4 * kChunk;
}  // namespace

Winsock::Winsock(QObject* parent) : QObject(parent), socket_(new QTcpSocket(this)) {
  // Received bytes wait here up to 1 MB, the rest in the network stack until they are taken: a
  // fast sender cannot grow the buffer without bound, and each data event hands on at most this.
  socket_->setReadBufferSize(kReadBuffer);
  connect(socket_, &QAbstractSocket::stateChanged, this, &Winsock::onStateChanged);
  connect(socket_, &QAbstractSocket::errorOccurred, this, &Winsock::onError);
  connect(socket_, &QAbstractSocket::disconnected, this, &Winsock::onDisconnected);
  connect(socket_, &QIODevice::bytesWritten, this, &Winsock::onBytesWritten);
  connect(socket_, &QIODevice::readyRead, this, [this] {
    const qint64 n = socket_->bytesAvailable();
    if (n > 0) Q_EMIT DataArrival(n);
  });
}

Winsock::~Winsock() {
  closing_ = true;
  socket_->abort();
}

int Winsock::State() const {
  if (peerClosed_) return sckClosing;
  if (failed_) return sckError;
  switch (socket_->state()) {
    case QAbstractSocket::UnconnectedState: return sckClosed;
    case QAbstractSocket::HostLookupState: return sckResolvingHost;
    case QAbstractSocket::ConnectingState: return sckConnecting;
    case QAbstractSocket::ConnectedState: return sckConnected;
    case QAbstractSocket::BoundState: return sckOpen;
    case QAbstractSocket::ListeningState: return sckListening;
    case QAbstractSocket::ClosingState: return sckClosing;
  }
  return sckError;
}

int Winsock::LocalPort() const {
  if (socket_->state() == QAbstractSocket::ConnectedState || socket_->state() == QAbstractSocket::BoundState)
    return socket_->localPort();
  return localPort_;
}

bool Winsock::setLocalPort(int port) {
  if (State() != sckClosed || port < 0 || port > 65535) return false;
  localPort_ = port;
  return true;
}

bool Winsock::Connect(const QString& host, int port) {
  if (State() != sckClosed) return false;
  setRemoteHost(host);
  setRemotePort(port);
  return Connect();
}

bool Winsock::Connect() {
  if (State() != sckClosed || remoteHost_.isEmpty() || remotePort_ <= 0 || remotePort_ > 65535) return false;
  if (!bindLocal()) {
    Close();  // nothing was started: the socket stays closed
    return false;
  }
  failed_ = peerClosed_ = false;
  socket_->connectToHost(remoteHost_, quint16(remotePort_));
  emitIfChanged();
  return true;
}

bool Winsock::SendData(const QByteArray& data) {
  if (State() != sckConnected) return false;
  if (data.isEmpty()) return true;
  const qint64 written = socket_->write(data);
  if (written > 0) outstanding_ += written;
  return written == data.size();
}

bool Winsock::SendData(const QString& text) { return SendData(text.toLocal8Bit()); }

bool Winsock::SendStream(std::unique_ptr<QIODevice> source, qint64 length) {
  if (State() != sckConnected || stream_ || !source || !source->isReadable() || length < 0) return false;
  if (length == 0) return true;
  stream_ = std::move(source);
  streamLeft_ = length;
  outstanding_ += length;
  feedStream();
  return State() == sckConnected;
}

void Winsock::Flush() {
  if (State() == sckConnected) socket_->flush();
}

void Winsock::feedStream() {
  while (stream_ && streamLeft_ > 0 && socket_->bytesToWrite() < kQueued) {
    const QByteArray chunk = stream_->read(std::min(kChunk, streamLeft_));
    if (chunk.isEmpty()) {
      qCWarning(lcPlatform, "sending to %s:%d stopped: its source gave no more bytes, %lld short (%s)",
                qUtf8Printable(remoteHost_), remotePort_, streamLeft_, qUtf8Printable(stream_->errorString()));
      fail();  // the source ended early or could not be read
      return;
    }
    streamLeft_ -= chunk.size();
    socket_->write(chunk);
  }
}

void Winsock::fail() {
  drop();
  failed_ = true;
  emitIfChanged();
}

void Winsock::drop() {
  closing_ = true;
  socket_->abort();
  closing_ = false;
  stream_.reset();
  streamLeft_ = 0;
  outstanding_ = 0;
  drain_.stop();
}

bool Winsock::bindLocal() {
  if (localPort_ == 0) return true;
  // A refused bind is answered here, not reported as the connection's failure.
  closing_ = true;
  const bool bound = socket_->bind(QHostAddress::AnyIPv4, quint16(localPort_));
  if (!bound && !localPortFallback_)
    qCWarning(lcPlatform, "local port %d cannot be bound for %s:%d: %s", localPort_, qUtf8Printable(remoteHost_),
              remotePort_, qUtf8Printable(socket_->errorString()));
  if (!bound) socket_->abort();  // back to an unbound socket: the connect picks a free port
  closing_ = false;
  return bound || localPortFallback_;
}

QString Winsock::RemoteHostIP() const {
  const QHostAddress peer = socket_->peerAddress();
  bool isV4 = false;
  const quint32 v4 = peer.toIPv4Address(&isV4);
  return isV4 ? QHostAddress(v4).toString() : peer.toString();
}

QByteArray Winsock::GetData() {
  const qint64 n = socket_->bytesAvailable();
  if (n <= 0) return {};
  // Into the one receive buffer (the socket's own keeps its storage too): a fresh buffer of up to
  // kReadBuffer for every arrival comes back as newly mapped pages often enough to halve a large
  // download's speed. Bytes a caller still holds are left to it, and the buffer is made anew.
  received_.resize(n);
  const qint64 got = socket_->read(received_.data(), n);
  received_.resize(std::max<qint64>(got, 0));
  return received_;
}

QString Winsock::GetDataText() { return QString::fromLocal8Bit(GetData()); }

qint64 Winsock::BytesReceived() const { return socket_->bytesAvailable(); }

void Winsock::Close() {
  drop();
  failed_ = peerClosed_ = false;
  emitIfChanged();
}

void Winsock::onStateChanged() {
  if (!closing_) emitIfChanged();
}

void Winsock::onError() {
  if (closing_) return;
  if (socket_->error() == QAbstractSocket::RemoteHostClosedError) {
    peerClosed_ = true;  // the peer's orderly end: no failure
  } else {
    failed_ = true;
    qCWarning(lcPlatform, "connection with %s:%d failed: %s", qUtf8Printable(remoteHost_), remotePort_,
              qUtf8Printable(socket_->errorString()));
  }
  emitIfChanged();
}

void Winsock::onDisconnected() {
  if (closing_) return;
  // Not by our Close(): the peer ended the connection, and it counts as closing until closed here.
  if (!failed_) peerClosed_ = true;
  emitIfChanged();
}

void Winsock::onBytesWritten(qint64) {
  if (stream_) {
    feedStream();
    if (State() != sckConnected) return;
  }
  reportSend();
}

qint64 Winsock::queuedBySystem() const {
  int queued = 0;
  const qintptr fd = socket_->socketDescriptor();
  if (fd < 0 || ::ioctl(int(fd), SIOCOUTQ, &queued) != 0) return 0;
  return std::max(queued, 0);
}

void Winsock::reportSend() {
  if (outstanding_ == 0 && !drain_.isActive()) return;  // nothing under way
  const qint64 remaining = socket_->bytesToWrite() + streamLeft_ + queuedBySystem();
  // All that was outstanding and is no longer has left the machine.
  const qint64 sent = std::max<qint64>(outstanding_ - remaining, 0);
  outstanding_ = remaining;
  if (sent > 0) Q_EMIT SendProgress(sent, remaining);
  if (State() != sckConnected) return;  // a handler closed it
  if (remaining == 0) {
    drain_.stop();
    stream_.reset();
    Q_EMIT SendComplete();
    return;
  }
  // While bytes wait in the system's queue no write may report them: looked at regularly. Once
  // the system holds all that is left, every millisecond for a while (on a fast network it is
  // gone in a few, and the end of the send waits for the look that finds it gone), then less
  // and less often.
  const bool last = socket_->bytesToWrite() == 0 && streamLeft_ == 0;
  if (!drain_.isActive() || last != drainingLast_) {
    drainingLast_ = last;
    drainLooks_ = 0;
  }
  drain_.start(drainingLast_ ? drainInterval() : kDrainReportMs, Qt::PreciseTimer, this);
}

int Winsock::drainInterval() const {
  constexpr int kQuickLooks = 32;
  return drainLooks_ < kQuickLooks ? 1 : std::min(1 << std::min(drainLooks_ - kQuickLooks, 7), kDrainReportMs);
}

void Winsock::timerEvent(QTimerEvent* e) {
  if (e->timerId() != drain_.timerId()) return QObject::timerEvent(e);
  ++drainLooks_;
  reportSend();
}

void Winsock::emitIfChanged() {
  const int s = State();
  if (s == lastState_) return;
  lastState_ = s;
  Q_EMIT StateChanged(s);
}
