// The uploader's start on a long task list: the real program `upload` (offscreen) in a program
// folder of its own that holds the list "set.xml", restoring every task as a row and drawing its
// window, against a process that reads the same list as start-up reads it, without a window.
// Both are whole processes, measured the same way: from their start until it has settled (their
// CPU time has not grown for a short while), when their peak memory is read and they are stopped.
// The two sides are interleaved, several rounds.
// Run it in a network namespace of its own, since a third of the tasks (sent, never confirmed)
// post their completion order to the compiled-in shop host 4 s after the start:
//   unshare -n bash -c 'ip link set lo up && build/bench/bench_taskListStart [rounds [tasks...]]'
//   (defaults: 7 rounds; 1000 5000 10000 20000)
// Prints per list length, as medians: each side's seconds (wall and CPU) and peak RSS, then what
// a restored task costs: the window's figure less the reader's, less that difference for a list
// of one task (what the window costs whatever the list: its pictures, the fonts of the first
// row), divided by the further tasks:
//   - time per task, wall and CPU (aim: flat from the shortest list to the longest, within 1.5 x);
//   - memory per row (aim: at most a quarter of what it was before rows were made cheap).
#include "process.h"
#include "taskList.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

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

// The child without a window: the list read as start-up reads it; then it waits, as the program
// does, until it is stopped.
int runReader(QCoreApplication& app, const QString& folder) {
  QFile file(QDir(folder).filePath("set.xml"));
  if (!file.open(QIODevice::ReadOnly)) return 1;
  const TaskListRead read = readTaskList(QString::fromUtf8(file.read(std::min<qint64>(file.size(), kMaxTaskListChars) + 1)));
  int unsent = 0;
  for (const taskItem& item : read.items) unsent += restoredTask(item).uped ? 0 : 1;
  if (!read.parsed || unsent > read.items.size()) return 1;
  return app.exec();
}
}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  qputenv("QT_LOGGING_RULES", "*=false");  // the children's figures only
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments();
  if (args.size() == 3 && args[1] == "--reader") return runReader(app, args[2]);

  const int rounds = args.size() > 1 ? args[1].toInt() : 7;
  QList<int> counts;
  for (int i = 2; i < args.size(); ++i) counts << args[i].toInt();
  if (counts.isEmpty()) counts = {1000, 5000, 10000, 20000};
  if (rounds < 1) return 1;
  const QString program = QStringLiteral(QUORVEL_PROGRAM_DIR) + "/upload";
  QTemporaryDir tmp(QDir::tempPath() + "/bench_taskListStart-XXXXXX");
  if (!tmp.isValid()) return 1;

  const QString self = selfPath();
  std::printf("%d rounds, the uploader against the reader of the same list, each until its start settled, medians\n",
              rounds);
  std::printf("%7s  %9s %9s  %9s %9s  %9s %9s  %11s %11s  %10s\n", "tasks", "window s", "reader s", "window cpu",
              "reader cpu", "window MB", "reader MB", "ms per task", "cpu ms/task", "KB per row");
  bool allGood = true;
  std::vector<double> perTask, cpuPerTask;
  double fixedWall = 0, fixedCpu = 0, fixedMb = 0;  // the window with one row, over the reader
  for (const int tasks : QList<int>{1} + counts) {
    // The uploader's program folder: the program, and the list it finds there.
    const QString folder = tmp.filePath(QString::number(tasks));
    QDir().mkpath(folder);
    const QString upload = QDir(folder).filePath("upload");
    if (!QFile::copy(program, upload) || !writeList(QDir(folder).filePath("set.xml"), tasks)) {
      std::fprintf(stderr, "cannot make the program folder %s from %s\n", qPrintable(folder), qPrintable(program));
      return 1;
    }
    Side window, reader;
    // A run that did not settle is told and left out of the medians.
    const auto measure = [&](Side& side, const char* name, const QStringList& argv) {
      const ProcessRun run = runUntilSettled(argv, folder);
      if (run.ok) return side.add(run);
      side.ok = false;
      std::fprintf(stderr, "%d tasks: the %s %s after %.2f s\n", tasks, name,
                   run.timedOut ? "did not settle" : run.endSignal ? "died of a signal" : "ended by itself", run.wall);
    };
    interleave(
        rounds, [&] { measure(window, "uploader", {upload}); },
        [&] { measure(reader, "reader", {self, "--reader", folder}); });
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
