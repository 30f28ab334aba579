/*
 * Builds one task row from windowless controls placed in twips, and wires its FtpEngine's signals
 * to the row's display and to its CompletionOrder. Send reports pass through progress_ and are
 * drawn at most once per frame. Timer1 adds speed and remaining time each second. After allSent,
 * the engine's completionDue starts Timer5, which posts the order. Every outcome leaves as a
 * signal carrying selfid_, so setTask must run before up, noup or uped.
 */
#include "Upit.h"

#include "Platform.h"
#include "Twips.h"

#include <QPainter>
#include <QPointer>
#include <QTimerEvent>
#include <algorithm>

namespace {
const QString kTitle = QStringLiteral("工程1");
constexpr int kBarWidth = 4200;  // the progress frame's width in twips
// However often the socket reports, the progress is drawn at most once a frame.
constexpr int kFrameMs = 16;
}  // namespace

Upit::Upit(QWidget* parent) : Windowless::Host(parent) {
  using namespace Windowless;
  resize(Twips::toPixelsX(kWidth), Twips::toPixelsY(kHeight));
  // One font, built once and shared by every row.
  static const QFont rowFont = [] {
    QFont f;
    f.setPixelSize(12);
    return f;
  }();
  setFont(rowFont);

  Label13 = make<Label>(Twips::toPixels(120, 60, 3135, 255));
  Label12 = make<Label>(Twips::toPixels(2520, 65, 2625, 195), QStringLiteral("0分0秒"));
  Label12->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  Picture1 = make<Box>(Twips::toPixels(120, 300, kBarWidth, 150), QColor(0xe6ebf2), QColor(0xa9b8cc));
  Picture2 = make<Box>(Twips::toPixels(120, 300, kBarWidth, 165), QColor(0x3a78c9));
  Label7 = make<Label>(Twips::toPixels(120, 480, 555, 195), QStringLiteral("速度:"));
  Label9 = make<Label>(Twips::toPixels(600, 480, 1065, 195), QStringLiteral("0.00KB/秒"));
  Label14 = make<Label>(Twips::toPixels(1920, 480, 2415, 255), QStringLiteral("(0/0)"));
  // Beyond the row's height: present, never seen.
  Label10 = make<Label>(Twips::toPixels(120, 1200, 1065, 195), QStringLiteral("0分0秒"));

  // One spot for three images; the later one lies above and takes the click.
  const QRect spot = Twips::toPixels(4400, 230, 315, 315);
  // Each image gets a pointer to a member handler, which its click calls on this row.
  const auto image = [&](const QRect& at, const char* file, const QString& tip, void (Upit::*click)()) {
    Image* i = make<Image>(at, QStringLiteral(":/upload/") + QLatin1String(file));
    i->setToolTip(tip);
    i->setOnClick([this, click] { (this->*click)(); });
    return i;
  };
  Image2 = image(spot, "pause.png", QStringLiteral("暂停上传"), &Upit::Image2_Click);
  Image3 = image(spot, "start.png", QStringLiteral("开始上传"), &Upit::Image3_Click);
  Image5 = image(spot, "reupload.png", QStringLiteral("重新上传该任务"), &Upit::Image5_Click);
  // Image5 was made last, so it lies on top and takes the click until something hides it.
  Image3->hide();
  Image4 = image(Twips::toPixels(4800, 230, 315, 315), "remove.png", QStringLiteral("从任务列表中清除该任务"),
                 &Upit::Image4_Click);

  Command1 = make<Button>(Twips::toPixels(2880, 999, 200, 200), QStringLiteral("x"));
  Command1->setOnClick([this] { Command1_Click(); });
  Command2 = make<Button>(Twips::toPixels(3120, 2760, 1245, 525), QStringLiteral("退出"));
  Command2->setOnClick([this] { Command2_Click(); });
  // A new row starts with its bar full.
  setFillWidthTwips(kBarWidth);

  Timer1.setInterval(1000);
  Timer5.setInterval(4000);
  connect(&Timer1, &QTimer::timeout, this, &Upit::Timer1_Timer);
  connect(&Timer5, &QTimer::timeout, this, &Upit::Timer5_Timer);

  connect(&ftp, &FtpEngine::statusChanged, this, [this](const QString& text) { setStatus(text); });
  connect(&ftp, &FtpEngine::progressDisplay, this, [this](bool on) { on ? Timer1.start() : Timer1.stop(); });
  connect(&ftp, &FtpEngine::sendProgress, this, &Upit::wsData_SendProgress);
  connect(&ftp, &FtpEngine::allSent, this, &Upit::allSent);
  connect(&ftp, &FtpEngine::allSentWithdrawn, this, [this] {
    // No longer recorded as sent: a restart resumes the task instead of reporting it.
    Image5->hide();
    Q_EMIT unsent(selfid_);
  });
  // The order follows 4 s after the server's completion.
  connect(&ftp, &FtpEngine::completionDue, this, [this] { Timer5.start(); });
  connect(&ftp, &FtpEngine::startImageShown, this, [this](bool shown) { Image3->setVisible(shown); });
  connect(&ftp, &FtpEngine::attemptBegan, this, [this] {
    progress_.attemptBegan();
    Label13->setText(dname_);
    setFillWidthTwips(1);
    Image5->hide();
  });
  // The package is being sent again: its order waits for that send's end.
  connect(&ftp, &FtpEngine::attemptBegan, &order, &CompletionOrder::stop);
  connect(&order, &CompletionOrder::retryDue, this, &Upit::Timer5_Timer);
}

Upit::~Upit() = default;

void Upit::setTask(int selfid, const QString& dname, const QString& UpLoadSvr) {
  selfid_ = selfid;
  dname_ = dname;
  upLoadSvr_ = UpLoadSvr;
}

void Upit::setTopTwips(int top) {
  top_ = top;
  // Both stored coordinates are applied, so setting one keeps the other.
  move(Twips::toPixelsX(left_), Twips::toPixelsY(top_));
}

void Upit::setLeftTwips(int left) {
  left_ = left;
  move(Twips::toPixelsX(left_), Twips::toPixelsY(top_));
}

void Upit::setFillWidthTwips(int width) {
  progressOwed_ = false;  // what is set here stands over a progress report not yet drawn
  fillWidth_ = width;
  // A negative width is drawn as zero.
  Picture2->setGeometry(Twips::toPixels(120, 300, std::max(width, 0), 165));
}

void Upit::paintBackground(QPainter& p) {
  static const QPixmap background(":/upload/row.png");
  p.drawPixmap(rect(), background);
}

void Upit::setStatus(const QString& text, Status status) {
  Label12->setText(text);
  // Every call without a status sets status_ back to Other, including the remaining-time text each
  // second.
  upsta_ = text;
  status_ = status;
}

void Upit::up() { ftp.up(); }

void Upit::noup() {
  Image3->show();
  setFillWidthTwips(1);
  Image5->hide();
  Label13->setText(dname_);
  setStatus(QStringLiteral("未完成的上传任务"));
}

void Upit::uped(bool real) {
  // Confirmed means Image4 removes the row without asking.
  if (real) setStatus(QStringLiteral("上传成功!"), Status::Confirmed);
  else setStatus(QStringLiteral("文件解析失败!"), Status::Unconfirmed);
  Label13->setText(dname_);
  // The shop has not confirmed it yet: the order goes again at every start.
  if (!real) Timer5.start();
}

// The timers and the order stop before the engine, so no notice or retry fires for a row that is
// going.
void Upit::closeAll() {
  Timer1.stop();
  Timer5.stop();
  order.stop();
  ftp.closeAll();
}

// The sent count is not used; the percentage comes from the remaining bytes against the engine's
// total.
void Upit::wsData_SendProgress(qint64, qint64 bytesRemaining) { progressReport(ftp.totalKB(), bytesRemaining); }

void Upit::progressReport(qint64 totalKB, qint64 bytesRemaining) {
  progress_.report(totalKB, bytesRemaining);
  showProgress();
}

// The first report of a frame is drawn at once, the latest of the others at the frame's end.
void Upit::showProgress() {
  if (frame_.isActive()) {
    progressOwed_ = true;
    return;
  }
  drawProgress();
  frame_.start(kFrameMs, this);
}

void Upit::drawProgress() {
  Label14->setText(progress_.sentText());
  // Integer twips, e.g. 37 % gives 4200 * 37 / 100 = 1554.
  setFillWidthTwips(kBarWidth * progress_.percent() / 100);
}

void Upit::timerEvent(QTimerEvent* e) {
  // Timers other than the frame belong to the base class.
  if (e->timerId() != frame_.timerId()) return Windowless::Host::timerEvent(e);
  frame_.stop();
  // With nothing owed, the frame just ends and the next report is drawn at once.
  if (progressOwed_) showProgress();
}

void Upit::Timer1_Timer() { progressSecond(ftp.remoteKB()); }

void Upit::progressSecond(qint64 startKB) {
  progress_.tick(startKB);
  Label9->setText(progress_.speedText());
  Label10->setText(progress_.elapsedText());
  // The status line carries the remaining time while sending.
  setStatus(progress_.remainingText());
}

void Upit::allSent() {
  Image2->hide();
  Image3->hide();
  Q_EMIT sent(selfid_);
  Image5->show();
  progress_.sendCompleted();
}

// Stopped first so one timeout posts once. post can outlast the row, so the QPointer shows whether
// members may still be touched.
void Upit::Timer5_Timer() {
  Timer5.stop();
  QPointer<Upit> self(this);
  const bool accepted = order.post(upLoadSvr_, ftp.target().wDNO);
  if (!self || !accepted) return;  // removed while the order was under way, or tried again later
  setStatus(QStringLiteral("上传成功!"), Status::Confirmed);
  Q_EMIT confirmed(selfid_);
}

void Upit::pauseOrResume() {
  // Sending pauses, a closed transfer restarts, and a click while connecting does nothing.
  if (ftp.dataConnected()) {
    ftp.pause();
  } else if (ftp.bothClosed()) {
    Timer1.start();
    Image3->hide();
    // The pending retry is cancelled so it cannot start a second transfer beside this one.
    ftp.cancelRetry();
    setStatus(QStringLiteral("链接服务器..."));
    up();
  }
}

void Upit::Image2_Click() { pauseOrResume(); }
void Upit::Image3_Click() { pauseOrResume(); }

void Upit::Image4_Click() {
  // Only an unconfirmed task asks first; Cancel keeps the row.
  if (status_ != Status::Confirmed &&
      platform().msgBox->show(window(), QStringLiteral("该作品还没有上传成功，您确定要删除该作品吗？"), kTitle,
                              Msg::OKCancel) == Msg::Cancel)
    return;
  Command1->setEnabled(false);
  Q_EMIT removeRequested(selfid_);
}

void Upit::Image5_Click() {
  // For a task that was sent but never confirmed, only the order is repeated, after Timer5's 4 s.
  if (status_ == Status::Unconfirmed) {
    setStatus(QStringLiteral("即将完成,请稍候..."));
    Timer5.start();
    return;
  }
  // The window learns first that the task counts as unsent, then the whole package goes again.
  Q_EMIT unsent(selfid_);
  setStatus(QStringLiteral("链接服务器..."));
  up();
}

void Upit::Command1_Click() {
  Command1->setEnabled(false);
  Q_EMIT removeRequested(selfid_);
}

void Upit::Command2_Click() {
  // After OK, the transfer closes and the program ends with code 0.
  if (platform().msgBox->show(window(), QStringLiteral("作品还没有上传完成，您确定要中止上传吗？"),
                              QStringLiteral("上传订单"), Msg::OKCancel) == Msg::Cancel)
    return;
  ftp.closeAll();
  Timer1.stop();
  platform().process->exitProgram(0);
}
