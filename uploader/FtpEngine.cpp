#include "FtpEngine.h"

#include "FtpReply.h"
#include "Paths.h"
#include "UploadLog.h"
#include "VbMath.h"
#include "Winsock.h"
#include "upHandover.h"

#include <QFile>
#include <QFileInfo>

#include <array>
#include <initializer_list>
#include <iterator>

namespace {
using S = FtpEngine::State;

// Automatic retries before the engine gives up.
constexpr qint16 kRetries = 6;
// A wait fails on the tick that takes it past this count.
constexpr qint32 kWaitTicks = 60;
constexpr qint32 kNoWait = 0;

// An awaited reply and the state it leads to.
struct Arc {
  const char* code;
  S next;
};

// One state: the replies it awaits, the reply that fails the attempt at once, the ticks of
// Timer2 that its wait may last (kNoWait: it awaits nothing against the clock), and whether the
// watchdog (Timer3) looks at the connections every tick.
struct StateRow {
  S state;
  std::array<Arc, 2> awaited;
  const char* failing;
  qint32 tickLimit;
  bool watched;
};

// What a reply does besides moving the state on.
enum class Act {
  OpenData,  // "227": the data connection to the port it names
  NoteSize,  // "213": what the server holds of the remote file
  EndSend,   // "226": the server has the whole file; "QUIT " and the completion notice
};

// A reply that acts in the states of a mask, before the state's own row is looked at.
struct Acting {
  const char* code;
  Act act;
  quint32 states;
};

constexpr quint32 bit(S s) { return 1u << int(s); }
constexpr quint32 in(std::initializer_list<S> states) {
  quint32 mask = 0;
  for (const S s : states) mask |= bit(s);
  return mask;
}
constexpr quint32 kEveryState = ~0u;

// The dialogue of one attempt. Besides the replies, events move it on: up() and Timer4 start
// Connecting; the data connection's coming up leaves DataConnecting for SizeQuery; the end of
// the send leaves Sending for Sent; the watchdog, a wait past its limit and a failing reply lead
// to Failed; a pause leads to Idle.
constexpr struct {
  StateRow states[15];
  Acting acting[3];
} kDialogue{
    {
        // state            awaited reply -> next state                         failing  ticks       watchdog
        {S::Idle,           {},                                                 nullptr, kNoWait,    false},
        {S::RetryPending,   {},                                                 nullptr, kNoWait,    false},
        {S::Connecting,     {{{"220", S::UserSent}}},                           nullptr, kWaitTicks, false},
        {S::UserSent,       {{{"331", S::PasswordSent}}},                       nullptr, kWaitTicks, false},
        {S::PasswordSent,   {{{"230", S::FirstPassive}}},                       nullptr, kWaitTicks, false},
        {S::FirstPassive,   {{{"227", S::SecondPassive}}},                      nullptr, kWaitTicks, false},
        {S::SecondPassive,  {{{"227", S::DataConnecting}}},                     nullptr, kWaitTicks, false},
        // Left when the data connection is up.
        {S::DataConnecting, {},                                                 nullptr, kWaitTicks, false},
        // To Deleting instead when the server holds the whole package (sizeKnown).
        {S::SizeQuery,      {{{"213", S::Appending}, {"550", S::Appending}}},   nullptr, kWaitTicks, false},
        // The retry finds nothing on the server and sends it all.
        {S::Deleting,       {{{"250", S::Failed}}},                             "550",   kWaitTicks, false},
        {S::Appending,      {{{"150", S::Sending}, {"125", S::Sending}}},       "550",   kWaitTicks, false},
        {S::Sending,        {},                                                 nullptr, kNoWait,    true},
        {S::Sent,           {{{"226", S::Finished}}},                           nullptr, kNoWait,    true},
        {S::Finished,       {},                                                 nullptr, kNoWait,    false},
        {S::Failed,         {},                                                 nullptr, kNoWait,    false},
    },
    {
        // reply act           states
        {"227", Act::OpenData, kEveryState},
        {"213", Act::NoteSize, kEveryState},
        // Only where a transfer runs: in any other state it is an unexpected reply and the wait
        // goes on. While Sending, the watchdog then finds the data connection closed and the
        // attempt fails too.
        {"226", Act::EndSend, in({S::Sending, S::Sent})},
    },
};

constexpr bool rowsInStateOrder() {
  int i = 0;
  for (const StateRow& row : kDialogue.states)
    if (int(row.state) != i++) return false;
  return true;
}
static_assert(rowsInStateOrder() && std::size(kDialogue.states) == int(S::Failed) + 1,
              "one row per state, in the order of FtpEngine::State");

const StateRow& rowOf(S s) { return kDialogue.states[int(s)]; }

// The next number of a 32-bit port counter; it wraps instead of overflowing.
qint32 plusOne(qint32 n) { return qint32(quint32(n) + 1u); }

// A port number that the socket may be asked to bind; any other number binds a free port.
int bindable(qint32 n) { return n >= 1 && n <= 65535 ? int(n) : 0; }
}  // namespace

FtpEngine::FtpEngine(QObject* parent)
    : QObject(parent), wsCommand_(std::make_unique<Winsock>()), wsData_(std::make_unique<Winsock>()),
      lines_(std::make_unique<FtpReplyLines>()) {
  Timer4.setSingleShot(true);
  setTickInterval(1000);
  wsCommand_->setLocalPortFallback(true);
  wsData_->setLocalPortFallback(true);
  connect(&Timer2, &QTimer::timeout, this, &FtpEngine::Timer2_Timer);
  connect(&Timer3, &QTimer::timeout, this, &FtpEngine::Timer3_Timer);
  connect(&Timer4, &QTimer::timeout, this, &FtpEngine::Timer4_Timer);
  connect(wsCommand_.get(), &Winsock::DataArrival, this, &FtpEngine::onControlArrival);
  // Nothing is expected on the data connection: whatever comes is taken and dropped.
  connect(wsData_.get(), &Winsock::DataArrival, this, [this] { wsData_->GetData(); });
  connect(wsData_.get(), &Winsock::StateChanged, this, &FtpEngine::onDataState);
  connect(wsData_.get(), &Winsock::SendProgress, this, [this](qint64 sent, qint64 remaining) {
    if (state_ == State::Sending) Q_EMIT sendProgress(sent, remaining);
  });
  connect(wsData_.get(), &Winsock::SendComplete, this, &FtpEngine::onSendComplete);
}

FtpEngine::~FtpEngine() = default;

void FtpEngine::setTickInterval(int ms) {
  Timer2.setInterval(ms);
  Timer3.setInterval(ms);
  Timer4.setInterval(5 * ms);
}

void FtpEngine::setLocalPorts(qint32 lporta, qint32 lportb) {
  lporta_ = lporta;
  lportb_ = lportb;
}

qint64 FtpEngine::remoteKB() const { return VbMath::intDiv(remoteSize_, 1024); }

QString FtpEngine::packagePath() const {
  return Paths::resolveCase(Paths::programFolder() + "\\MyDesign\\" + target_.dNO + "\\UpLoad\\" + target_.dNO +
                            ".TMP");
}

bool FtpEngine::dataConnected() const { return wsData_->State() == Winsock::sckConnected; }

bool FtpEngine::bothClosed() const {
  return wsData_->State() == Winsock::sckClosed && wsCommand_->State() == Winsock::sckClosed;
}

void FtpEngine::cancelRetry() { Timer4.stop(); }

void FtpEngine::closeAll() {
  stopAttempt();
  enter(State::Idle);
}

// ---------------------------------------------------------------- the one place of change

void FtpEngine::enter(State next) {
  state_ = next;
  const StateRow& row = rowOf(next);
  if (row.tickLimit != kNoWait) {
    code_.clear();
    waitTicks_ = 0;
    Timer2.start();
  } else {
    Timer2.stop();
  }
  if (row.watched) Timer3.start();
  else Timer3.stop();
}

// Moves on to next by the step that begins it: the command whose reply it awaits, or what
// leads on at once.
void FtpEngine::go(State next) {
  switch (next) {
    case State::Connecting: ftpLogon(); break;
    case State::UserSent: await(next, QStringLiteral("USER ") + target_.User); break;
    case State::PasswordSent: await(next, QStringLiteral("PASS ") + target_.Pwd); break;
    case State::FirstPassive: await(next, QStringLiteral("PASV")); break;
    case State::SecondPassive: ftpSend(); break;
    case State::DataConnecting:
      enter(next);
      if (dataConnected()) go(State::SizeQuery);
      break;
    case State::SizeQuery: await(next, QStringLiteral("size ") + target_.wDNO); break;
    case State::Deleting: await(next, QStringLiteral("dele ") + target_.wDNO); break;
    case State::Appending: sizeKnown(); break;
    case State::Sending: startSending(); break;
    case State::Failed: upFail(); break;
    default: enter(next); break;
  }
}

void FtpEngine::stopAttempt() {
  ++attempt_;  // whatever of the old attempt is still being handled stops here
  Timer2.stop();
  Timer3.stop();
  Timer4.stop();
  wsCommand_->Close();
  wsData_->Close();
  lines_->clear();
  package_.reset();
}

// ---------------------------------------------------------------- calls from the row

void FtpEngine::up() {
  stopAttempt();
  remoteSize_ = 0;
  // Each attempt passes over one number of both counters before the connections take theirs.
  lporta_ = plusOne(lporta_);
  lportb_ = plusOne(lportb_);
  Q_EMIT attemptBegan();
  go(State::Connecting);
}

void FtpEngine::pause() {
  stopAttempt();
  enter(State::Idle);
  Q_EMIT progressDisplay(false);
  Q_EMIT statusChanged(QStringLiteral("已暂停"));
  Q_EMIT startImageShown(true);
}

// ---------------------------------------------------------------- the dialogue

void FtpEngine::ftpLogon() {
  // Names that no hand-over could bring (a hand-edited task list) would lead the package path
  // out of its folder or the commands astray: such a task is never sent.
  if (!isSoundTask(target_.dNO, target_.wDNO)) {
    qCWarning(lcUpload, "task %s of design %s not sent: its names are not sound", qUtf8Printable(target_.wDNO),
              qUtf8Printable(target_.dNO));
    upFail();
    return;
  }
  const qint32 p = lportb_;
  lportb_ = plusOne(lportb_);
  wsCommand_->setLocalPort(bindable(p));  // closed by stopAttempt(), so the socket takes it
  // A connect that cannot start (a bad host or port) leaves the wait to run out, as a server
  // that never answers does.
  if (!wsCommand_->Connect(target_.FtpServer, target_.FtpPort.trimmed().toInt()))
    qCWarning(lcUpload, "upload of %s: no connection can be started to %s port %s", qUtf8Printable(target_.wDNO),
              qUtf8Printable(target_.FtpServer), qUtf8Printable(target_.FtpPort));
  enter(State::Connecting);
}

void FtpEngine::ftpSend() {
  sendCommand(QStringLiteral("type i"));  // its reply is never looked at
  await(State::SecondPassive, QStringLiteral("PASV"));
}

void FtpEngine::await(State next, const QString& command) {
  enter(next);
  sendCommand(command);
}

bool FtpEngine::sendCommand(const QString& text) {
  // The remote name and the account go into command lines: a line end or NUL in them would
  // smuggle in a command of its own, so such a command is not sent and the attempt fails.
  if (text.contains(QLatin1Char('\r')) || text.contains(QLatin1Char('\n')) || text.contains(QChar(0))) {
    qCWarning(lcUpload, "upload of %s: a command with a line end or NUL is not sent", qUtf8Printable(target_.wDNO));
    upFail();
    return false;
  }
  wsCommand_->SendData(text + QStringLiteral("\r\n"));
  return true;
}

void FtpEngine::onControlArrival() {
  const quint64 attempt = attempt_;
  const QList<QByteArray> replies = lines_->feed(wsCommand_->GetData());
  for (const QByteArray& reply : replies) {
    onReply(reply);
    if (attempt_ != attempt || wsCommand_->State() == Winsock::sckClosed) break;
  }
}

void FtpEngine::onReply(const QByteArray& reply) {
  const QString code = QString::fromLocal8Bit(reply.left(3));
  const quint64 attempt = attempt_;
  for (const Acting& a : kDialogue.acting) {
    if (code != QLatin1String(a.code) || !(a.states & bit(state_))) continue;
    switch (a.act) {
      case Act::OpenData: pasvConnect(reply); break;
      case Act::NoteSize: remoteSize_ = parseSizeReply(reply); break;
      case Act::EndSend: endSend(); break;
    }
  }
  if (attempt_ != attempt) return;
  code_ = code;

  const StateRow& row = rowOf(state_);
  for (const Arc& arc : row.awaited) {
    if (arc.code && code == QLatin1String(arc.code)) {
      go(arc.next);
      return;
    }
  }
  if (row.failing && code == QLatin1String(row.failing)) {
    qCWarning(lcUpload).noquote() << "upload of" << target_.wDNO << "refused by the server in" << state_ << "with"
                                  << QString::fromLocal8Bit(reply).trimmed();
    go(State::Failed);
  }
}

void FtpEngine::pasvConnect(const QByteArray& reply) {
  // The server listens on the latest address only: a data connection made on an earlier reply
  // gives way to one made to this one.
  wsData_->Close();
  const std::optional<PasvAddress> a = parsePasv(reply);
  // Only the port is taken from the reply: the package goes to the server the control connection
  // reached, never to a host that the reply names (a hostile server, or anyone on the plain
  // control connection, could send it anywhere).
  const QString host = wsCommand_->RemoteHostIP();
  if (!a || host.isEmpty()) {  // no address: the wait for the data connection runs out
    qCWarning(lcUpload).noquote() << "upload of" << target_.wDNO << "has no data address in"
                                  << QString::fromLocal8Bit(reply).trimmed();
    return;
  }
  const qint32 p = lporta_;
  lporta_ = plusOne(lporta_);
  // Closed above, so the socket takes the port, or a free one where that cannot be bound; the
  // host and the port are sound, so the connect starts.
  wsData_->setLocalPort(bindable(p));
  wsData_->Connect(host, a->port);
}

void FtpEngine::endSend() {
  wsData_->Close();
  wsCommand_->SendData(QStringLiteral("QUIT \r\n"));
  wsCommand_->Flush();
  wsCommand_->Close();
  lines_->clear();
  Q_EMIT completionDue();
}

void FtpEngine::onDataState(int state) {
  if (state_ == State::DataConnecting && state == Winsock::sckConnected) go(State::SizeQuery);
}

void FtpEngine::sizeKnown() {
  const QFileInfo info(packagePath());
  if (!info.isFile()) {
    qCWarning(lcUpload, "upload of %s: its package %s is not there", qUtf8Printable(target_.wDNO),
              qUtf8Printable(info.filePath()));
    upFail();  // no package to send: the row stays usable and the retry looks again
    return;
  }
  const qint64 length = info.size();
  const qint64 n = length - 1;
  totalKB_ = VbMath::intDiv(n, 1024);
  if (n <= remoteSize_) {
    // The server holds the whole package or one byte less: start again from nothing.
    go(State::Deleting);
    return;
  }
  // What the server holds is resumed: the rest goes from that offset on.
  auto file = std::make_unique<QFile>(info.filePath());
  if (!file->open(QIODevice::ReadOnly) || !file->seek(remoteSize_)) {
    qCWarning(lcUpload, "upload of %s: its package %s cannot be read from byte %lld: %s",
              qUtf8Printable(target_.wDNO), qUtf8Printable(file->fileName()), remoteSize_,
              qUtf8Printable(file->errorString()));
    upFail();
    return;
  }
  package_ = std::move(file);
  restLength_ = length - remoteSize_;
  await(State::Appending, QStringLiteral("APPE ") + target_.wDNO);
}

void FtpEngine::startSending() {
  if (!package_ || !wsData_->SendStream(std::move(package_), restLength_)) {
    qCWarning(lcUpload, "upload of %s: the data connection went away before the package could go",
              qUtf8Printable(target_.wDNO));
    upFail();  // the data connection went away before the append could use it
    return;
  }
  enter(State::Sending);
  Q_EMIT progressDisplay(true);
}

void FtpEngine::onSendComplete() {
  if (state_ != State::Sending) return;
  rec_ = 0;
  enter(State::Sent);
  Q_EMIT progressDisplay(false);
  Q_EMIT statusChanged(QStringLiteral("即将完成,请稍候..."));
  // Closing ends the data stream; the server answers "226" on the control connection.
  wsData_->Close();
  Q_EMIT allSent();
}

void FtpEngine::upFail() {
  stopAttempt();
  const bool retry = rec_ < kRetries;
  const QString text = retry ? QStringLiteral("上传失败(5秒后第%1次自动开始)").arg(rec_ + 1)
                             : QStringLiteral("%1次上传失败(稍后再试)").arg(rec_);
  if (retry) {
    ++rec_;
    enter(State::RetryPending);
    Timer4.start();
  } else {
    qCWarning(lcUpload, "upload of %s given up after %d retries", qUtf8Printable(target_.wDNO), int(rec_));
    rec_ = 0;
    enter(State::Idle);
  }
  Q_EMIT progressDisplay(false);
  Q_EMIT statusChanged(text);
  Q_EMIT startImageShown(true);
}

// ---------------------------------------------------------------- ticks

void FtpEngine::Timer2_Timer() {
  const qint32 limit = rowOf(state_).tickLimit;
  if (limit == kNoWait) return;
  waitTicks_ = plusOne(waitTicks_);
  if (waitTicks_ > limit) {
    qCWarning(lcUpload).noquote() << "upload of" << target_.wDNO << "had no awaited reply in" << state_ << "within"
                                  << limit << "ticks";
    go(State::Failed);
  }
}

void FtpEngine::Timer3_Timer() {
  if (state_ == State::Sending && !dataConnected()) {
    qCWarning(lcUpload, "upload of %s: the data connection ended while the package was going",
              qUtf8Printable(target_.wDNO));
    go(State::Failed);
  } else if (state_ == State::Sent && wsCommand_->State() != Winsock::sckConnected) {
    qCWarning(lcUpload, "upload of %s: the server went away before it confirmed the package",
              qUtf8Printable(target_.wDNO));
    // The server went away before its "226": "all sent" only meant that the bytes had left
    // for the network, and the socket buffers on the way can hold megabytes of them. The
    // retry's size query finds out what the server kept.
    Q_EMIT allSentWithdrawn();
    go(State::Failed);
  }
}

void FtpEngine::Timer4_Timer() {
  if (state_ != State::RetryPending) return;
  Timer4.stop();
  Q_EMIT progressDisplay(true);
  Q_EMIT startImageShown(false);
  Q_EMIT statusChanged(QStringLiteral("链接服务器..."));
  up();
}
