/*
 * Implements the Platform ports on Qt widgets. The message box turns the classic style codes into
 * a Qt icon and buttons, and maps the clicked button back to a Msg::Answer. The file dialog builds
 * a Qt filter string. The process port starts programs detached, opens addresses and ends the
 * program at once. The clipboard port forwards to the application clipboard. qtPlatform builds one
 * Platform from function-local statics on its first call and returns that same object on every
 * call.
 */
#include "QtPlatform.h"
#include "DetachedProcess.h"
#include "Logging.h"
#include "TrayIcon.h"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QUrl>

#include <cstdio>
#include <cstdlib>

namespace {
class QtMessageBox : public MessageBoxPort {
public:
  int show(QWidget* parent, const QString& text, const QString& title, int style) override {
    QMessageBox box(parent);
    box.setText(text);
    box.setWindowTitle(title);
    // The icon and the buttons share one style number. For example YesNo|Question is 36: 36 & 0x70
    // gives 32 (Question) and 36 & 0x0F gives 4 (YesNo).
    switch (style & 0x70) {
      case Msg::Critical: box.setIcon(QMessageBox::Critical); break;
      case Msg::Question: box.setIcon(QMessageBox::Question); break;
      case Msg::Exclamation: box.setIcon(QMessageBox::Warning); break;
      case Msg::Information: box.setIcon(QMessageBox::Information); break;
      default: box.setIcon(QMessageBox::NoIcon); break;
    }
    struct B { QMessageBox::StandardButton b; int answer; };
    std::vector<B> buttons;
    switch (style & 0x0F) {
      case Msg::OKCancel: buttons = {{QMessageBox::Ok, Msg::OK}, {QMessageBox::Cancel, Msg::Cancel}}; break;
      case Msg::AbortRetryIgnore:
        buttons = {{QMessageBox::Abort, Msg::Abort}, {QMessageBox::Retry, Msg::Retry}, {QMessageBox::Ignore, Msg::Ignore}};
        break;
      case Msg::YesNoCancel:
        buttons = {{QMessageBox::Yes, Msg::Yes}, {QMessageBox::No, Msg::No}, {QMessageBox::Cancel, Msg::Cancel}};
        break;
      case Msg::YesNo: buttons = {{QMessageBox::Yes, Msg::Yes}, {QMessageBox::No, Msg::No}}; break;
      case Msg::RetryCancel: buttons = {{QMessageBox::Retry, Msg::Retry}, {QMessageBox::Cancel, Msg::Cancel}}; break;
      default: buttons = {{QMessageBox::Ok, Msg::OK}}; break;
    }
    // The buttons are joined into one set for Qt, while the vector keeps the way back from each Qt
    // button to its Msg::Answer.
    QMessageBox::StandardButtons all;
    for (auto& b : buttons) all |= b.b;
    box.setStandardButtons(all);
    const auto clicked = static_cast<QMessageBox::StandardButton>(box.exec());
    for (auto& b : buttons)
      if (b.b == clicked) return b.answer;
    // Closing the box by its close button counts as Cancel where there is one, else as the only button.
    return (all & QMessageBox::Cancel) ? Msg::Cancel : buttons.front().answer;
  }
};

class QtFileDialog : public FileDialogPort {
public:
  QStringList openFiles(QWidget* parent, const QString& title, const QString& filterName,
                        const QString& patterns, bool multiple) override {
    // For example, filterName "Images" with patterns "*.png;*.jpg" becomes "Images (*.png *.jpg)",
    // since Qt separates patterns with spaces.
    const QString filter = filterName + " (" + QString(patterns).replace(';', ' ') + ")";
    if (multiple) return QFileDialog::getOpenFileNames(parent, title, QString(), filter);
    const QString one = QFileDialog::getOpenFileName(parent, title, QString(), filter);
    // A cancelled single dialog yields an empty string, which becomes the empty list the port
    // promises.
    return one.isEmpty() ? QStringList() : QStringList{one};
  }
};

class QtProcess : public ProcessPort {
public:
  qint64 startDetached(const QString& program, const QStringList& args) override {
    // The started program runs with its own folder as its working directory.
    return DetachedProcess::start(program, args, QFileInfo(program).absolutePath());
  }
  bool openUrl(const QString& url) override {
    if (QDesktopServices::openUrl(QUrl(url))) return true;
    qCWarning(lcPlatform, "the address %s cannot be opened in a browser", qUtf8Printable(url));
    return false;
  }
  void exitProgram(int code) override {
    // At once: no window is asked to close and nothing is saved.
    fflush(stdout);
    fflush(stderr);
    std::_Exit(code);
  }
};

class QtClipboard : public ClipboardPort {
public:
  void clear() override { QGuiApplication::clipboard()->clear(); }
  // Text that is present but empty counts as no text.
  bool hasText() override { return !QGuiApplication::clipboard()->text().isEmpty(); }
  QString text() override { return QGuiApplication::clipboard()->text(); }
  void setText(const QString& t) override { QGuiApplication::clipboard()->setText(t); }
};
}  // namespace

Platform& qtPlatform() {
  static QtMessageBox msgBox;
  static QtFileDialog fileDialog;
  static QtProcess process;
  static QtClipboard clipboard;
  // The movie and web page controls are added by WebControls::install, in the programs that show them.
  static Platform p = [] {
    Platform q;
    q.msgBox = &msgBox;
    q.fileDialog = &fileDialog;
    q.process = &process;
    q.clipboard = &clipboard;
    q.tray = qtTrayIcon();
    return q;
  }();
  return p;
}
