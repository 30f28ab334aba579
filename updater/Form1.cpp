#include "Form1.h"

#include "Artwork.h"
#include "Installer.h"
#include "Module1.h"
#include "NoFollow.h"
#include "NovrelLog.h"
#include "Paths.h"
#include "Platform.h"
#include "SingleInstance.h"
#include "TitleDrag.h"
#include "Twips.h"
#include "VbMath.h"
#include "Winsock.h"
#include "installRecord.h"
#include "programFiles.h"
#include "releaseList.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMetaEnum>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QStorageInfo>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <limits>

namespace {

// The window's client area and its controls' places, in twips.
constexpr int kWidth = 6975;
constexpr int kHeight = 1830;
constexpr int kBarWidth = 6500;
const QColor kGreen(0, 192, 0);

// Line feeds and blanks are part of these messages.
QString framed(const char* words) {
  return "\n\n" + QString(12, ' ') + QString::fromUtf8(words) + QString(11, ' ') + "\n\n";
}

// Pictures and texts that only show take no mouse events: under the pointer is then the window
// itself or a control that acts, and hiding the window asks the X server nothing about the pointer.
void decoration(QWidget* w) { w->setAttribute(Qt::WA_TransparentForMouseEvents); }

QLabel* label(QWidget* parent, int left, int top, int width, int height, const QString& text = QString()) {
  auto* l = new QLabel(text, parent);
  l->setGeometry(Twips::toPixels(left, top, width, height));
  // Fixed: a new text then asks nothing of the window's layout.
  l->setFixedSize(l->size());
  l->setFont(Artwork::textFont());
  decoration(l);
  return l;
}

// A number of bytes as a person reads it.
QString sizeText(qint64 bytes) {
  if (bytes < 1024 * 1024) return QString::number((bytes + 1023) / 1024) + " KB";
  return QString::number(double(bytes) / (1024.0 * 1024.0), 'f', 1) + " MB";
}

// What keeps a file or folder out of an installation, in the customer's words.
QString troubleText(Installer::Trouble trouble) {
  switch (trouble) {
    case Installer::Trouble::FolderMissing: return QString::fromUtf8("文件夹不存在");
    case Installer::Trouble::NotAFolder: return QString::fromUtf8("不是文件夹");
    case Installer::Trouble::Link: return QString::fromUtf8("是符号链接，更新程序不会经由它写入");
    case Installer::Trouble::ReadOnly: return QString::fromUtf8("没有写入权限");
    case Installer::Trouble::NotAFile: return QString::fromUtf8("不是普通文件，无法替换");
    case Installer::Trouble::OtherDisk: return QString::fromUtf8("与更新文件不在同一磁盘上");
    case Installer::Trouble::NotWritten: return QString::fromUtf8("无法写入磁盘");
    case Installer::Trouble::NotMoved: return QString::fromUtf8("无法替换");
  }
  return {};
}

// One line per problem: the path, then what is wrong with it; a long list ends early.
QString problemLines(const QList<Installer::Problem>& problems) {
  constexpr int kShown = 8;
  QStringList lines;
  for (const Installer::Problem& p : problems.mid(0, kShown))
    lines << QDir::toNativeSeparators(p.path) + QString::fromUtf8("：") + troubleText(p.trouble);
  if (problems.size() > kShown) lines << QString::fromUtf8("……");
  return lines.join('\n');
}

// The messages of an update that cannot go on, each with the title "更新".
QString cannotInstallText(const QString& version, const QList<Installer::Problem>& problems) {
  return QString::fromUtf8("\n\n更新 %1 无法完整安装，程序文件没有改动：\n\n%2\n\n请处理以上问题后重新启动程序。\n\n")
      .arg(version, problemLines(problems));
}
QString notFinishedText(const QString& version, const QList<Installer::Problem>& problems) {
  return QString::fromUtf8("\n\n更新 %1 没有全部完成，以下文件无法放到位：\n\n%2\n\n下次启动程序时将继续完成更新。\n\n")
      .arg(version, problemLines(problems));
}
QString cannotWriteText(const QStorageInfo& disk, const QString& reason, qint64 needed) {
  QString name = QDir::toNativeSeparators(disk.rootPath());
  if (!disk.device().isEmpty()) name += QString::fromUtf8("（%1）").arg(QString::fromLocal8Bit(disk.device()));
  return QString::fromUtf8("\n\n更新文件无法写入磁盘 %1：%2\n\n本次更新需要 %3 可用空间，磁盘上现有 %4。\n"
                           "请腾出空间后重新启动程序。\n\n")
      .arg(name, reason, sizeText(needed), sizeText(disk.bytesAvailable()));
}

// The problems for the log: each path with what is wrong with it.
QString problemsForLog(const QList<Installer::Problem>& problems) {
  const QMetaEnum trouble = QMetaEnum::fromType<Installer::Trouble>();
  QStringList parts;
  for (const Installer::Problem& p : problems) parts << p.path + " (" + trouble.valueToKey(int(p.trouble)) + ")";
  return parts.join(QLatin1String(", "));
}

// The label is redrawn in the event loop's next pass, which follows the data event at once; the
// next request is on its way by then.
void setLabel(QLabel* l, const QString& text) {
  if (l->text() != text) l->setText(text);
}

}  // namespace

// ---------------------------------------------------------------------------------------------

PictureBox::PictureBox(QWidget* parent, int left, int top, int width, int height, const QColor& back, bool framed)
    : QWidget(parent), left_(left), top_(top), height_(height), width_(width), back_(back), framed_(framed) {
  setTwipsWidth(width);
}

void PictureBox::setTwipsWidth(double width) {
  width_ = width;
  // An empty bar is one of width 0, which draws nothing.
  const QRect r = Twips::toPixels(left_, top_, 0, height_);
  setGeometry(r.x(), r.y(), Twips::toPixelsX(std::max(width, 0.0)), r.height());
}

void PictureBox::paintEvent(QPaintEvent*) {
  QPainter g(this);
  g.fillRect(rect(), back_);
  if (framed_) {
    g.setPen(palette().color(QPalette::Mid));
    g.drawRect(rect().adjusted(0, 0, -1, -1));
  }
}

// ---------------------------------------------------------------------------------------------

ImageBox::ImageBox(QWidget* parent, const QRect& geometry, Draw draw) : QWidget(parent), draw_(draw) {
  setGeometry(geometry);
}

const QPixmap& ImageBox::picture() {
  if (picture_.isNull() || picture_.deviceIndependentSize() != QSizeF(size())) picture_ = draw_(size());
  return picture_;
}

void ImageBox::paintEvent(QPaintEvent*) {
  QPainter g(this);
  g.drawPixmap(0, 0, picture());
}

// ---------------------------------------------------------------------------------------------

namespace Form1Display {

QString fileLine(const QString& name, int fileKB, int index, int count) {
  return name + "  " + QString::number(fileKB) + "KB..." + "   (" + QString::number(index) + "/" +
         QString::number(count) + ")";
}

std::optional<double> barWidth(qint64 part, qint64 whole, double fullWidth) {
  if (whole == 0) return std::nullopt;
  return VbMath::roundTo(double(part) / double(whole), 4) * fullWidth;
}

std::optional<int> downSpeed(qint64 recvLen, double seconds) {
  const double secs = VbMath::roundTo(seconds, 4);
  if (secs == 0) return std::nullopt;
  const double kb = VbMath::roundTo(double(recvLen) / 1024.0, 2);
  const double speed = VbMath::roundTo(kb / secs, 2);
  if (speed >= std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
  return int(VbMath::roundEven(speed));
}

int leftTime(int fileKB, qint64 recvLen, int downSpeed) {
  return int(VbMath::roundEven((double(fileKB) - double(recvLen) / 1024.0) / double(downSpeed)));
}

}  // namespace Form1Display

// ---------------------------------------------------------------------------------------------

Form1::Form1(QWidget* parent) : Form(parent) {
  setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
  setClientSizeTwips(kWidth, kHeight);
  setFixedSize(size());

  // The pictures are drawn when the window is first painted.
  decoration(new ImageBox(this, rect(), &Artwork::background));
  Image2 = new ImageBox(this, Twips::toPixels(0, 0, kWidth, 480), &Artwork::titlePicture);
  new TitleDrag(Image2);
  Image1 = new ImageBox(this, Twips::toPixels(5550, 1250, 1230, 435), &Artwork::closePicture);
  Image1->setCursor(Qt::PointingHandCursor);
  Image1->installEventFilter(this);

  const QColor window = palette().color(QPalette::Base);
  Picture4 = new PictureBox(this, 240, 600, kBarWidth, 200, window, true);
  Picture2 = new PictureBox(this, 240, 600, kBarWidth, 200, kGreen, false);
  Picture1 = new PictureBox(this, 240, 840, kBarWidth, 200, window, true);
  Picture3 = new PictureBox(this, 240, 840, kBarWidth, 200, kGreen, false);
  for (QWidget* bar : {Picture4, Picture2, Picture1, Picture3}) decoration(bar);

  L2 = label(this, 240, 1080, 3255, 255);
  Label7 = label(this, 240, 1440, 915, 195, QString::fromUtf8("下载速度："));
  labDownloadSpeed = label(this, 1200, 1455, 945, 195, QString::fromUtf8("0.00KB/秒"));
  L56 = label(this, 2520, 1440, 1575, 255);

  // However many data events arrive, the window is redrawn at most once a frame.
  frame_ = new QTimer(this);
  frame_->setSingleShot(true);
  frame_->setInterval(16);
  // At the end of the frame everything changed meanwhile is drawn at once, before the next data
  // event can hold the drawing again.
  connect(frame_, &QTimer::timeout, this, [this] {
    setUpdatesEnabled(true);
    repaint();
    if (finishing_) QMetaObject::invokeMethod(this, &Form1::finishPending, Qt::QueuedConnection);
    finishing_ = false;
  });

  installer = new Installer(this);
  connect(installer, &Installer::startListDone, this, &Form1::endUpdater);

  Winsck = new Winsock(this);
  connect(Winsck, &Winsock::DataArrival, this, &Form1::Winsck_DataArrival);
  connect(Winsck, &Winsock::StateChanged, this, &Form1::onSocketState);
}

Form1::~Form1() = default;

void Form1::Form_Load() {
  // One updater at a time: a second one ends before anything is shown or read.
  if (SingleInstance::previousInstance(programFiles::updater)) {
    endUpdater();
    return;
  }
  setWindowTitle(Module1::initUpdater());
  // An installation cut short is finished before anything else, in the customer's sight: the
  // window is drawn first.
  const QString pending = installRecord::pending(Paths::programFolder());
  if (!pending.isEmpty()) {
    finishing_ = true;
    setLabel(L2, QString::fromUtf8("正在完成更新 ") + QFileInfo(pending).fileName() + "......");
    Picture2->setTwipsWidth(Picture4->twipsWidth());
    Picture3->setTwipsWidth(Picture1->twipsWidth());
  } else {
    startUpdate();
  }
  if (!ended_) centreOnScreen();
}

void Form1::startUpdate() {
  fileIndex = 0;
  const QString program = Paths::programFolder();
  QFile list(Paths::resolveCase(Paths::join(program, releaseList::localFile)));
  if (!list.open(QIODevice::ReadOnly)) {
    qCWarning(lcNovrel, "release list %s cannot be read: %s", qUtf8Printable(list.fileName()),
              qUtf8Printable(list.errorString()));
    damagedList();
    return;
  }
  // The whole list is checked before anything is fetched or made.
  // One byte more than a list may have tells a longer one; no room is taken for more than is there.
  verDoc = VersionFile::read(list.read(std::min<qint64>(list.size(), releaseList::maxBytes) + 1));
  list.close();
  if (!verDoc.ok) {
    qCWarning(lcNovrel, "release list %s is damaged", qUtf8Printable(list.fileName()));
    damagedList();
    return;
  }
  Picture3->setTwipsWidth(0);
  fileCount = int(verDoc.files.size());

  const QString staging = Paths::resolveCase(Paths::join(program, installRecord::stagingFolder));
  stageDir = Paths::resolveCase(Paths::join(staging, verDoc.version));
  // Nothing is fetched for a release that could not be installed whole.
  const QList<Installer::Problem> problems = installer->check(verDoc, stageDir);
  if (!problems.isEmpty()) {
    cannotInstall(problems);
    return;
  }
  // One level at a time; a folder that is there already is used as it is, but only a folder of
  // the updater's own: a link there leads elsewhere and is not followed.
  for (const QString& folder : {staging, stageDir}) {
    const NoFollow::Kind kind = NoFollow::look(folder).kind;
    if (kind == NoFollow::Kind::Missing) {
      if (QDir().mkdir(folder)) continue;
      const QString reason = qt_error_string(errno);
      qCWarning(lcNovrel, "staging folder %s cannot be made: %s", qUtf8Printable(folder), qUtf8Printable(reason));
      cannotWrite(reason);
      return;
    }
    if (kind != NoFollow::Kind::Folder) {
      cannotInstall({{folder, kind == NoFollow::Kind::Link ? Installer::Trouble::Link : Installer::Trouble::NotAFolder}});
      return;
    }
  }
  downFile(getListItem(0, "furl"), Paths::join(stageDir, getListItem(0, "fname")));
}

QString Form1::getListItem(int index, const QString& key) const {
  if (key == QLatin1String("run")) {
    if (index < 0 || index >= verDoc.runs.size()) return QStringLiteral("out");
    return Installer::inProgramFolder(verDoc.runs[index]);
  }
  if (index < 0 || index >= verDoc.files.size()) return {};
  const VersionFile::FileEntry& f = verDoc.files[index];
  if (key == QLatin1String("fname")) return f.name;
  if (key == QLatin1String("furl")) return Module1::updateUrl + f.name;
  if (key == QLatin1String("size")) return f.size;
  if (key == QLatin1String("lurl")) return f.lurl;
  return {};
}

void Form1::downFile(const QString& address, const QString& localPath) {
  reply.localFile = localPath;
  // Only a whole file is taken: "200" and the listed size, to the byte.
  reply.exactFile = true;
  const qint64 listed = fileIndex < verDoc.files.size() ? verDoc.files[fileIndex].listedSize : 0;
  awaiting_ = false;
  const QPointer<Form1> self(this);
  const socketGet::Result sent = socketGet::request(*Winsck, address, reply, listed, Module1::connectLimit);
  if (!self || ended_) return;
  if (sent == socketGet::Result::Sent) {
    awaiting_ = true;
    return;
  }
  qCWarning(lcNovrel, "request for %s not sent: %s", qUtf8Printable(address),
            sent == socketGet::Result::Refused ? "not an address that can be requested" : "no connection to its server");
  disconnected();
}

void Form1::Winsck_DataArrival(qint64 bytesTotal) {
  Q_UNUSED(bytesTotal);
  if (ended_) return;
  if (!awaiting_) {
    // Bytes nobody asked for: taken, so the connection is not used again.
    socketGet::readReply(*Winsck, reply);
    return;
  }
  const QByteArray body = socketGet::readReply(*Winsck, reply);
  if (reply.status == socketGet::Status::Failed) {
    // Not the listed file whole (another status, another length, a body in chunks).
    notTheListedFile();
    return;
  }
  if (reply.status == socketGet::Status::AwaitingHead) return;
  showProgress();
  socketGet::writeBody(reply, body);
  if (reply.status == socketGet::Status::Failed) {
    // A file this machine would not take is no fault of the server's.
    replyFailed();
    return;
  }
  if (reply.status == socketGet::Status::Complete) fileComplete();
}

void Form1::showProgress() {
  holdDrawing();
  if (reply.isHead)
    setLabel(L2, Form1Display::fileLine(getListItem(fileIndex, "fname"), reply.fileKB, fileIndex, fileCount));

  if (const auto w = Form1Display::barWidth(reply.recvLen, reply.contentLen, Picture1->twipsWidth()))
    Picture2->setTwipsWidth(*w);
  if (const auto speed = Form1Display::downSpeed(reply.recvLen, socketGet::clockSeconds() - reply.startTime))
    downSpeed = *speed;
  if (downSpeed != 0) {
    leftTime = Form1Display::leftTime(reply.fileKB, reply.recvLen, downSpeed);
    setLabel(L56, QString::fromUtf8("剩余时间：") + QString::number(leftTime));
  }
  setLabel(labDownloadSpeed, QString::number(downSpeed) + " kb/s");
}

void Form1::fileComplete() {
  awaiting_ = false;
  ++fileIndex;
  reply.recvLen = 0;
  if (fileIndex < fileCount) {
    Picture2->setTwipsWidth(0);
    Picture3->setTwipsWidth(double(fileIndex) / double(fileCount) * Picture4->twipsWidth());
    downFile(getListItem(fileIndex, "furl"), Paths::join(stageDir, getListItem(fileIndex, "fname")));
    return;
  }
  // Not inside the socket's data event: the installation runs once it has returned.
  QMetaObject::invokeMethod(this, &Form1::install, Qt::QueuedConnection);
  Q_EMIT downloaded();
}

void Form1::install() {
  if (!ended_) installationEnded(installer->install(verDoc, stageDir));
}

void Form1::finishPending() {
  if (ended_) return;
  // A record that is not one of ours has been removed: the update goes on as at any start.
  if (const std::optional<Installer::Outcome> outcome = installer->finishPending())
    installationEnded(*outcome);
  else
    startUpdate();
}

void Form1::installationEnded(Installer::Outcome outcome) {
  switch (outcome) {
    case Installer::Outcome::Installed:
      hideForm();
      installer->runStartList();
      return;
    case Installer::Outcome::NotWhole:
      qCWarning(lcNovrel, "release %s did not arrive whole: a staged file is missing or not of its listed size",
                qUtf8Printable(verDoc.version));
      serverMaintenance();
      return;
    case Installer::Outcome::Refused: cannotInstall(installer->problems()); return;
    case Installer::Outcome::Incomplete:
      // Part of the release is in place: the record stays, and the next start of either program
      // finishes it. The client is not started on a release half moved.
      qCWarning(lcNovrel, "release %s installed in part: %s", qUtf8Printable(installer->version()),
                qUtf8Printable(problemsForLog(installer->problems())));
      showMessage(notFinishedText(installer->version(), installer->problems()), QString::fromUtf8("更新"));
      endUpdater();
      return;
    case Installer::Outcome::Interrupted: endUpdater(); return;
  }
}

void Form1::onSocketState(int state) {
  // The server closed or lost the connection while a file was still owed.
  if (!awaiting_ || ended_) return;
  if (state != Winsock::sckClosing && state != Winsock::sckError) return;
  // Not inside the socket's own signal.
  QTimer::singleShot(0, this, &Form1::connectionEnded);
}

void Form1::connectionEnded() {
  if (ended_ || !awaiting_) return;
  // Bytes that came before the end are the reply's; they may complete the file.
  if (Winsck->BytesReceived() > 0) Winsck_DataArrival(Winsck->BytesReceived());
  const int state = Winsck->State();
  if (ended_ || !awaiting_ || (state != Winsock::sckClosing && state != Winsock::sckError)) return;
  // The socket's changes from here on are this answer's own.
  awaiting_ = false;
  const QPointer<Form1> self(this);
  const socketGet::Ended ended = socketGet::connectionEnded(*Winsck, reply);
  if (!self || ended_) return;
  switch (ended) {
    case socketGet::Ended::Resent: awaiting_ = true; return;
    case socketGet::Ended::Complete: fileComplete(); return;
    case socketGet::Ended::Failed: replyFailed(); return;
    case socketGet::Ended::Lost:
      qCWarning(lcNovrel, "connection lost while %s was arriving", qUtf8Printable(reply.address));
      disconnected();
      return;
  }
}

void Form1::holdDrawing() {
  if (frame_->isActive()) return;
  setUpdatesEnabled(false);
  frame_->start();
}

void Form1::showEvent(QShowEvent* e) {
  Form::showEvent(e);
  // The first drawing waits for the end of the frame like every later one, so the first reply
  // is not held up by it (nor by loading the fonts it needs).
  holdDrawing();
}

// A reply that ended without its file whole: the file could not be written here, or the server
// did not send the listed file.
void Form1::replyFailed() {
  if (!reply.fileError.isEmpty()) {
    qCWarning(lcNovrel, "file %s cannot be written: %s", qUtf8Printable(reply.localFile),
              qUtf8Printable(reply.fileError));
    cannotWrite(reply.fileError);
    return;
  }
  notTheListedFile();
}

void Form1::notTheListedFile() {
  qCWarning(lcNovrel, "reply for %s is not the listed file of %lld bytes", qUtf8Printable(reply.address), reply.maxLen);
  serverMaintenance();
}

// The file of a reply that will not be completed is closed with what it holds.
void Form1::giveUpReply() {
  awaiting_ = false;
  Winsck->Close();
  socketGet::closeFile(reply);
}

void Form1::showMessage(const QString& text, const QString& title) {
  // The window as it stands is drawn, and the box too.
  frame_->stop();
  setUpdatesEnabled(true);
  platform().msgBox->show(isVisible() ? this : nullptr, text, title, Msg::OKOnly);
}

void Form1::damagedList() {
  showMessage(framed("更新列表已损坏!"), QString::fromUtf8("更新"));
  giveUp();
}

void Form1::serverMaintenance() {
  giveUpReply();
  showMessage(framed("自动更新服务器维护中请稍后再试!"), QString::fromUtf8("更新"));
  giveUp();
}

// Nothing has been moved, and nothing will be: the files stay as they were.
void Form1::cannotInstall(const QList<Installer::Problem>& problems) {
  qCWarning(lcNovrel, "release %s cannot be installed: %s", qUtf8Printable(verDoc.version),
            qUtf8Printable(problemsForLog(problems)));
  giveUpReply();
  showMessage(cannotInstallText(verDoc.version, problems), QString::fromUtf8("更新"));
  giveUp();
}

// The release's staging goes, so that the disk keeps no part of it; the message asks for room
// for the whole release, which comes anew next time.
void Form1::cannotWrite(const QString& reason) {
  giveUpReply();
  if (NoFollow::look(stageDir).kind == NoFollow::Kind::Folder && !QDir(stageDir).removeRecursively())
    qCWarning(lcNovrel, "staging folder %s cannot be removed whole", qUtf8Printable(stageDir));
  qint64 needed = 0;
  for (const VersionFile::FileEntry& f : verDoc.files) needed += f.listedSize;
  showMessage(cannotWriteText(QStorageInfo(Paths::programFolder()), reason, needed), QString::fromUtf8("更新"));
  giveUp();
}

// The window stays open with its progress as it was; the user can only close it.
void Form1::disconnected() {
  giveUpReply();
  showMessage(QString::fromUtf8("已从互联网断开稍后再试！"), QString::fromUtf8("程序更新"));
}

void Form1::Image1_Click() { giveUp(); }

// The updater ends having installed nothing: the client it replaced for the update runs again.
void Form1::giveUp() {
  if (ended_) return;
  installer->startClient();
  endUpdater();
}

void Form1::endUpdater() {
  if (ended_) return;
  ended_ = true;
  giveUpReply();
  platform().process->exitProgram(0);
}

bool Form1::eventFilter(QObject* watched, QEvent* event) {
  if (watched == Image1 && event->type() == QEvent::MouseButtonRelease) {
    auto* m = static_cast<QMouseEvent*>(event);
    if (m->button() == Qt::LeftButton && Image1->rect().contains(m->position().toPoint())) Image1_Click();
    return true;
  }
  return Form::eventFilter(watched, event);
}
