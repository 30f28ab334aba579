#pragma once
// The task row `Upit`: one upload task in the window's panel, with its name, status line,
// progress bar, KB sent and total, speed, and the images to pause and resume, re-upload and
// remove. It runs the task's FTP transfer and, once the server has taken the whole package,
// posts the completion order "Uploaded"; it tells the window what became of the task by its
// signals, and the window keeps the list.
//
// A row is one widget: its labels, pictures, bar and buttons are windowless controls that it
// draws itself, so a list of thousands of tasks stays light.
#include "CompletionOrder.h"
#include "FtpEngine.h"
#include "UpitProgress.h"
#include "Windowless.h"

#include <QBasicTimer>
#include <QTimer>

class Upit : public Windowless::Host {
  Q_OBJECT
public:
  // The row's size in twips.
  static constexpr int kWidth = 5160;
  static constexpr int kHeight = 690;

  // What the status line stands for, as far as the row's and the window's decisions go: they
  // read this, never the text shown.
  enum class Status {
    Other,        // any other text: new, on its way, paused, failed, or awaiting the shop
    Confirmed,    // "上传成功!": the shop has confirmed the upload
    Unconfirmed,  // "文件解析失败!": restored as sent, never confirmed by the shop
  };

  explicit Upit(QWidget* parent = nullptr);
  ~Upit() override;

  // The transfer; the window sets what it sends and its first local ports.
  FtpEngine ftp;

  // Set by the window when it creates the row: the row's index (handed back with every signal),
  // the name shown and the server page of the completion order.
  void setTask(int selfid, const QString& dname, const QString& UpLoadSvr);
  int selfid() const { return selfid_; }
  const QString& dname() const { return dname_; }
  const QString& UpLoadSvr() const { return upLoadSvr_; }
  // The status line's text, and what it stands for.
  const QString& upsta() const { return upsta_; }
  Status status() const { return status_; }
  // The figures of the progress display.
  const UpitProgress& progress() const { return progress_; }

  // Starts the transfer of a new task.
  void up();
  // Shows a restored task that was not sent completely: it waits for the user's start.
  void noup();
  // Shows a restored task whose package was sent, confirmed by the server or not.
  void uped(bool real);
  // The row goes: its timers, its completion order and its connections stop.
  void closeAll();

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
  // A progress report and a second of the progress display on the engine's figures, which
  // wsData_SendProgress and Timer1_Timer pass; a test gives its own.
  void progressReport(qint64 totalKB, qint64 bytesRemaining);
  void progressSecond(qint64 startKB);

Q_SIGNALS:
  // What became of the task, each with the row's index: every byte has been sent; the shop has
  // confirmed it; it is no longer sent (a re-upload, or a server lost before its "226"); the
  // user removes it.
  void sent(int selfid);
  void confirmed(int selfid);
  void unsent(int selfid);
  void removeRequested(int selfid);

protected:
  void paintBackground(QPainter& p) override;
  void timerEvent(QTimerEvent* e) override;

private:
  // The status line; its text is copied into upsta.
  void setStatus(const QString& text, Status status = Status::Other);
  void pauseOrResume();
  void setFillWidthTwips(int width);
  void showProgress();
  void drawProgress();
  void allSent();

  int selfid_ = 0;
  QString dname_;
  QString upLoadSvr_;
  QString upsta_;
  Status status_ = Status::Other;
  UpitProgress progress_;
  int top_ = 0;
  int left_ = 0;
  int fillWidth_ = 0;
  bool progressOwed_ = false;  // a report came while the frame was still running
  QBasicTimer frame_;       // the progress is drawn at most once in this time
};
