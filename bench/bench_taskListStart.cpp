// The uploader's start on a long task list: the window restoring every task of "set.xml" as a
// row, until it has been drawn, against the same process start reading the same list without a
// window. Both are whole processes of this program (offscreen), interleaved, several rounds.
// Run: build/bench/bench_taskListStart [rounds [tasks...]]   (defaults: 3 rounds; 1000 5000 10000 20000)
// Prints per list length, as medians: each side's seconds (wall and CPU) and peak RSS, then what
// a restored task costs: the window's figure less the reader's, less that difference for a list
// of one task (what the window costs whatever the list: its pictures, the fonts of the first
// row), divided by the further tasks:
//   - time per task, wall and CPU (aim: flat from the shortest list to the longest, within 1.5 x);
//   - memory per row (aim: at most a quarter of what it was before rows were made cheap).
#include "Paths.h"
#include "QtPlatform.h"
#include "process.h"
#include "taskList.h"
#include "upload.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QWindow>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {
// The list that start-up finds: a third each unsent, sent and confirmed.
bool writeList(const QString& path, int tasks) {
  QList<taskItem> items;
  items.reserve(tasks);
  static const char* const states[3][2] = {{"False", "False"}, {"True", "False"}, {"True", "True"}};
  for (int i = 0; i < tasks; ++i) {
    taskItem item = newTaskItem(QString("Design %1").arg(i), QString("W%1").arg(i, 8, 10, QChar('0')));
    item.set("uped", states[i % 3][0]);
    item.set("real", states[i % 3][1]);
    items.append(item);
  }
  return saveTaskList(path, items);
}

// The child with the window: the program's own start, until the window with its rows is drawn.
int runWindow(const QString& folder) {
  Paths::setProgramFolder(folder);
  setPlatform(&qtPlatform());
  upload window;
  window.load();
  if (!window.isLoaded()) return 1;
  window.showForm();
  while (!window.windowHandle() || !window.windowHandle()->isExposed()) QApplication::processEvents();
  window.repaint();
  QApplication::processEvents();
  return 0;
}

// The child without it: the same start and the same list read as start-up reads it.
int runReader(const QString& folder) {
  QFile file(QDir(folder).filePath("set.xml"));
  if (!file.open(QIODevice::ReadOnly)) return 1;
  const TaskListRead read = readTaskList(QString::fromUtf8(file.read(std::min<qint64>(file.size(), kMaxTaskListChars) + 1)));
  int unsent = 0;
  for (const taskItem& item : read.items) unsent += restoredTask(item).uped ? 0 : 1;
  return read.parsed && unsent <= read.items.size() ? 0 : 1;
}
}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  qputenv("QT_LOGGING_RULES", "*=false");  // the children's figures only
  QApplication app(argc, argv);
  const QStringList args = app.arguments();
  if (args.size() == 3 && args[1] == "--window") return runWindow(args[2]);
  if (args.size() == 3 && args[1] == "--reader") return runReader(args[2]);

  const int rounds = args.size() > 1 ? args[1].toInt() : 3;
  QList<int> counts;
  for (int i = 2; i < args.size(); ++i) counts << args[i].toInt();
  if (counts.isEmpty()) counts = {1000, 5000, 10000, 20000};
  if (rounds < 1) return 1;
  QTemporaryDir tmp(QDir::tempPath() + "/bench_taskListStart-XXXXXX");
  if (!tmp.isValid()) return 1;

  const QString self = selfPath();
  std::printf("%d rounds, window against the reader of the same list, medians\n", rounds);
  std::printf("%7s  %9s %9s  %9s %9s  %9s %9s  %11s %11s  %10s\n", "tasks", "window s", "reader s", "window cpu",
              "reader cpu", "window MB", "reader MB", "ms per task", "cpu ms/task", "KB per row");
  bool allGood = true;
  std::vector<double> perTask, cpuPerTask;
  double fixedWall = 0, fixedCpu = 0, fixedMb = 0;  // the window with one row, over the reader
  for (const int tasks : QList<int>{1} + counts) {
    const QString folder = tmp.filePath(QString::number(tasks));
    QDir().mkpath(folder);
    if (!writeList(QDir(folder).filePath("set.xml"), tasks)) return 1;
    Side window, reader;
    interleave(
        rounds, [&] { window.add(runProcess({self, "--window", folder})); },
        [&] { reader.add(runProcess({self, "--reader", folder})); });
    allGood = allGood && window.ok && reader.ok;
    const double wall = window.medianWall() - reader.medianWall();
    const double cpu = window.medianCpu() - reader.medianCpu();
    const double mb = window.medianPeak() - reader.medianPeak();
    if (tasks == 1) {
      fixedWall = wall;
      fixedCpu = cpu;
      fixedMb = mb;
    }
    const int further = tasks - 1;
    const double msPerTask = further ? (wall - fixedWall) * 1000 / further : 0;
    const double cpuMsPerTask = further ? (cpu - fixedCpu) * 1000 / further : 0;
    const double kbPerRow = further ? (mb - fixedMb) * 1024 / further : 0;
    if (further) {
      perTask.push_back(msPerTask);
      cpuPerTask.push_back(cpuMsPerTask);
    }
    std::printf("%7d  %9.3f %9.3f  %9.3f %9.3f  %9.1f %9.1f  %11.4f %11.4f  %10.2f%s\n", tasks, window.medianWall(),
                reader.medianWall(), window.medianCpu(), reader.medianCpu(), window.medianPeak(), reader.medianPeak(),
                msPerTask, cpuMsPerTask, kbPerRow, window.ok && reader.ok ? "" : "  (a run failed)");
    std::fflush(stdout);
  }
  const auto spread = [](const std::vector<double>& v) {
    const auto [lo, hi] = std::minmax_element(v.begin(), v.end());
    return v.empty() ? 0.0 : *hi / *lo;
  };
  std::printf("time per task, highest over lowest of the lengths: wall %.2f, cpu %.2f (aim <= 1.5)\n",
              spread(perTask), spread(cpuPerTask));
  return allGood ? 0 : 1;
}
