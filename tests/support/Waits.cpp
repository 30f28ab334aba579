/*
 * Runs a nested event loop for twice intervalMs, timed by a precise timer.
 */
#include "Waits.h"

#include <QEventLoop>
#include <QTimer>

void waitPastInterval(int intervalMs) {
  QEventLoop loop;
  QTimer::singleShot(2 * intervalMs, Qt::PreciseTimer, &loop, &QEventLoop::quit);
  loop.exec();
}
