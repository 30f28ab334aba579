#pragma once
// The task row `Upit`: one upload task in the window's panel, with its name, status line,
// progress bar, KB sent and total, speed, and the images to pause and resume, re-upload and
// remove. It runs the task's FTP transfer and, once the server has taken the whole package,
// posts the completion order "Uploaded" and marks the task confirmed in the window's list.
//
// A row is one widget: its labels, pictures, bar and buttons are windowless controls that it
// draws itself, so a list of thousands of tasks stays light.
#include "CompletionOrder.h"
#include "FtpEngine.h"
#include "Windowless.h"

#include <QBasicTimer>
#include <QTimer>

class upload;

class Upit : public Windowless::Host {
  Q_OBJECT
public:
  // The row's size in twips.
  static constexpr int kWidth = 5160;
  static constexpr int kHeight = 690;

  explicit Upit(QWidget* parent = nullptr);
  ~Upit() override;

  // The transfer, with the fields the window sets (dNO, wDNO, FtpServer, FtpPort, User, Pwd,
  // lporta, lportb, rec) and the ones it keeps (Code, remoteSize, totalKB, sentKB).
  FtpEngine ftp;
  QString UpLoadSvr;     // the server page of the completion order
  qint32 selfid = 0;     // the row's index, handed back with every call into the window
  QString dname;         // the name shown
  upload* ff = nullptr;  // the window that keeps the task list
  QString upsta;         // copy of the status line

  // Starts the transfer of a new task.
  void up();
  // Shows a restored task that was not sent completely: it waits for the user's start.
  void noup();
  // Shows a restored task whose package was sent, confirmed by the server or not.
  void uped(bool real);

  // Controls, owned by the row.
  Windowless::Label* Label13;   // name
  Windowless::Label* Label12;   // status line, also the remaining time
  Windowless::Box* Picture1;    // progress frame
  Windowless::Box* Picture2;    // progress fill
  Windowless::Label* Label7;    // "速度:"
  Windowless::Label* Label9;    // speed
  Windowless::Label* Label14;   // "(sent KB/total KB)"
  Windowless::Label* Label10;   // elapsed time (below the visible area)
  Windowless::Image* Image2;    // pause
  Windowless::Image* Image3;    // start / resume
  Windowless::Image* Image5;    // re-upload, or repeat the completion order
  Windowless::Image* Image4;    // remove
  // Below the visible area: never seen, never reached by the mouse or the keyboard.
  Windowless::Button* Command1;  // "x": remove without asking
  Windowless::Button* Command2;  // "退出": end the program after asking

  QTimer Timer1;  // progress display, every second while it runs
  QTimer Timer5;  // completion notice, 4 s after the server's "226" or the start of the program
  // The completion order, repeated by itself until the shop confirms it.
  CompletionOrder order;

  // Display state.
  qint32 remainingKB = 0;
  qint32 elapsedSecs = 0;
  qint32 speedKB = 0;

  // Place in the panel, in twips.
  int topTwips() const { return top_; }
  void setTopTwips(int top);
  void setLeftTwips(int left);
  int fillWidthTwips() const { return fillWidth_; }

  // Event handlers.
  void Timer1_Timer();
  void Timer5_Timer();
  void wsData_SendProgress(qint64 bytesSent, qint64 bytesRemaining);
  void Image2_Click();
  void Image3_Click();
  void Image4_Click();
  void Image5_Click();
  void Command1_Click();
  void Command2_Click();
  // The status line; its change is copied into upsta.
  void setStatus(const QString& text);

protected:
  void paintBackground(QPainter& p) override;
  void timerEvent(QTimerEvent* e) override;

private:
  void pauseOrResume();
  void setFillWidthTwips(int width);
  void showProgress();
  void drawProgress();
  void allSent();

  int top_ = 0;
  int left_ = 0;
  int fillWidth_ = 0;
  int percent_ = 0;         // of the latest progress report
  bool progressOwed_ = false;  // a report came while the frame was still running
  QBasicTimer frame_;       // the progress is drawn at most once in this time
};
