#pragma once
// The arithmetic of a task row's progress display, without widgets: the KB of the package that
// the server holds, the share of the bar, the speed and the time left, and the texts that show
// them.
#include <QString>
#include <QtGlobal>

class UpitProgress {
public:
  // A report of the data connection: bytesRemaining of the package's rest still to go, of a
  // package of totalKB. What the server held before the append counts as sent.
  void report(qint64 totalKB, qint64 bytesRemaining);
  // One second of the display; the server held startKB when the append began.
  void tick(qint64 startKB);
  // A new attempt has sent nothing yet.
  void attemptBegan() { sentKB_ = 0; }
  // A send has completed: the elapsed time counts from here.
  void sendCompleted() { elapsedSecs_ = 0; }

  qint64 totalKB() const { return totalKB_; }
  qint64 sentKB() const { return sentKB_; }
  qint32 remainingKB() const { return remainingKB_; }
  // Of the whole package, a whole number.
  int percent() const { return percent_; }
  qint32 elapsedSecs() const { return elapsedSecs_; }
  qint32 speedKB() const { return speedKB_; }

  // "(sent KB/total KB)".
  QString sentText() const;
  // The speed, "nKB/秒".
  QString speedText() const;
  // The elapsed and the remaining time, "m分s秒".
  QString elapsedText() const;
  QString remainingText() const;

private:
  qint64 totalKB_ = 0;
  qint64 sentKB_ = 0;
  qint32 remainingKB_ = 0;
  int percent_ = 0;
  qint32 elapsedSecs_ = 0;
  qint32 speedKB_ = 0;
  qint64 remainingSecs_ = 0;
};
