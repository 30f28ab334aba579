/*
 * Implements the fakes: each records its arguments in public lists and answers from fields a test
 * sets. The FakePlatform constructor points a Platform at them and installs it with setPlatform.
 * The player and browser factories keep each object they create in a QPointer list, so an entry
 * reads null once its object is gone, and player() skips such entries.
 */
#include "FakePlatform.h"

#include "QtPlatform.h"

#include <QFile>
#include <QFileInfo>
#include <QPointer>

int FakeMessageBox::show(QWidget*, const QString& text, const QString& title, int style) {
  MessageRecord r{text, title, style};
  shown << r;
  if (onShow) onShow(r);
  // Queued answers are used up in order; once they run out, every call gets fallback.
  return answers.isEmpty() ? fallback : answers.takeFirst();
}

QStringList FakeFileDialog::openFiles(QWidget*, const QString& title, const QString&, const QString& p,
                                      bool multiple) {
  titles << title;
  patterns << p;
  multipleAsked << multiple;
  // whileOpen runs while the call is still inside the dialog, before files is returned. files is
  // never cleared, so every later dialog returns the same list.
  if (whileOpen) whileOpen();
  return files;
}

qint64 FakeProcess::startDetached(const QString& program, const QStringList& args) {
  started << program;
  startedArgs << args;
  // With startForReal, the Qt process port starts the program and its result is recorded;
  // otherwise nextPid is recorded and nothing is started.
  pids << (startForReal ? qtPlatform().process->startDetached(program, args) : nextPid);
  return pids.last();
}

bool FakeProcess::openUrl(const QString& url) {
  urls << url;
  return true;
}

void FakeProcess::exitProgram(int code) { exits << code; }

void FakeClipboard::clear() {
  content.clear();
  present = false;
  log << "clear";
}
bool FakeClipboard::hasText() { return present && !content.isEmpty(); }
QString FakeClipboard::text() { return present ? content : QString(); }
void FakeClipboard::setText(const QString& t) {
  content = t;
  present = true;
  log << "set:" + t;
}

void FakeTrayIcon::add(const QIcon&, std::function<void()> onLeftButtonUp) {
  shown = true;
  onUp_ = std::move(onLeftButtonUp);
  log << "add";
}
void FakeTrayIcon::setTip(const QString& t) {
  tip = t;
  log << "tip:" + t;
}
void FakeTrayIcon::remove() {
  shown = false;
  onUp_ = nullptr;
  log << "remove";
}
void FakeTrayIcon::leftButtonUp() {
  if (shown && onUp_) onUp_();
}

bool FakeFlashPlayer::setMovie(const QString& path) {
  movies << path;
  QFile f(path);
  // A missing or unreadable file records empty bytes, so movieBytes stays index for index with
  // movies.
  movieBytes << (f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray());
  return QFileInfo::exists(path);
}

bool FakeFlashPlayer::callFunction(const QString& text) {
  calls << text;
  return !failCalls;
}

void FakeFlashPlayer::request(const QString& name, const QStringList& args) {
  Q_EMIT flashCall(requestText(name, args));
}

void FakeFlashPlayer::post(const QString& name, const QStringList& args) {
  // Queued, so request runs later from the event loop, after calls that were already posted, and
  // not inside this call.
  QMetaObject::invokeMethod(this, [this, name, args] { request(name, args); }, Qt::QueuedConnection);
}

bool FakeWebBrowser::follow(const QString& url, bool mainFrame) {
  bool cancel = false;
  // A slot vetoes by setting *cancel; only a main-frame navigation that no slot cancelled moves
  // location.
  Q_EMIT BeforeNavigate2(url, mainFrame, &cancel);
  if (!cancel && mainFrame) location = url;
  return !cancel;
}

FakePlatform::FakePlatform() {
  platform.msgBox = &msgBox;
  platform.fileDialog = &fileDialog;
  platform.process = &process;
  platform.clipboard = &clipboard;
  platform.tray = &tray;
  platform.newFlashPlayer = [this](QWidget* parent) -> FlashPlayer* {
    auto* p = new FakeFlashPlayer(parent);
    players << p;
    return p;
  };
  platform.newWebBrowser = [this](QWidget* parent) -> WebBrowser* {
    auto* b = new FakeWebBrowser(parent);
    browsers << b;
    return b;
  };
  setPlatform(&platform);
}

FakePlatform::~FakePlatform() { setPlatform(nullptr); }

// The first player with that name wins; a player that was deleted reads as null and is skipped.
FakeFlashPlayer* FakePlatform::player(const QString& objectName) const {
  for (const auto& p : players)
    if (p && p->objectName() == objectName) return p;
  return nullptr;
}
