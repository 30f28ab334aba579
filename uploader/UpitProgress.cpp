#include "UpitProgress.h"

#include "VbMath.h"

#include <algorithm>

namespace {
QString num(qint64 n) { return QString::number(n); }

QString minutesSeconds(qint64 secs) {
  return num(secs / 60) + QStringLiteral("分") + num(secs % 60) + QStringLiteral("秒");
}
}  // namespace

void UpitProgress::report(qint64 totalKB, qint64 bytesRemaining) {
  totalKB_ = totalKB;
  remainingKB_ = qint32(VbMath::intDiv(bytesRemaining, 1024));
  // Before the first bytes leave, the rest of a package whose length is a multiple of 1 KB is
  // one KB more than the whole counted as total: never show less than nothing sent.
  sentKB_ = std::max<qint64>(0, totalKB - remainingKB_);
  if (totalKB > 0)
    percent_ = int(VbMath::roundEven(VbMath::intDiv(sentKB_ * 1000, totalKB) / 10.0));
  else  // a package of 1 KB or less: empty until it is all sent, then full
    percent_ = bytesRemaining == 0 ? 100 : 0;
}

void UpitProgress::tick(qint64 startKB) {
  ++elapsedSecs_;
  const long long speed = VbMath::intDiv(sentKB_ - startKB, elapsedSecs_);
  // Before the first report of an attempt nothing of it counts as sent yet, while what the
  // server held already does: show no speed and no remaining time then.
  speedKB_ = qint32(std::max<long long>(speed, 0));
  remainingSecs_ = speed < 0 ? 0 : VbMath::roundEven(double(remainingKB_) / (speedKB_ + 1));
}

QString UpitProgress::sentText() const { return "(" + num(sentKB_) + "KB/" + num(totalKB_) + "KB)"; }

QString UpitProgress::speedText() const { return num(speedKB_) + QStringLiteral("KB/秒"); }

QString UpitProgress::elapsedText() const { return minutesSeconds(elapsedSecs_); }

QString UpitProgress::remainingText() const { return minutesSeconds(remainingSecs_); }
