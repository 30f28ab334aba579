#pragma once
// Whole processes for the benchmarks: each side runs as a process of its own and is measured
// the same way, its wall time, its CPU time (user and system, its children's included) and its
// peak resident memory (for a tree of processes, the largest one's); a program that keeps running
// is measured until its start has settled.
#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <csignal>
#include <poll.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

struct ProcessRun {
  double wall = 0;     // seconds
  double cpu = 0;      // seconds
  double peakMb = 0;   // MiB
  long minorFaults = 0;  // pages the process touched for the first time (its children's included)
  bool ok = false;     // exit status 0
  bool timedOut = false;  // killed at the limit
  int endSignal = 0;      // the signal that ended a run measured until it settled, before it did
};

inline double secondsOf(const timespec& t) { return double(t.tv_sec) + double(t.tv_nsec) / 1e9; }

inline double monotonicSeconds() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return secondsOf(t);
}

// Starts argv (looked up on PATH) in folder; -1 when it cannot.
inline pid_t startProcess(const QStringList& argv, const QString& folder) {
  std::vector<QByteArray> bytes;
  for (const QString& a : argv) bytes.push_back(a.toLocal8Bit());
  std::vector<char*> args;
  for (QByteArray& b : bytes) args.push_back(b.data());
  args.push_back(nullptr);
  const QByteArray dir = folder.toLocal8Bit();
  const pid_t pid = fork();
  if (pid == 0) {
    if (!dir.isEmpty() && chdir(dir.constData()) != 0) _exit(127);
    execvp(args[0], args.data());
    _exit(127);
  }
  return pid;
}

// Runs argv (looked up on PATH) in folder and waits, at most limitSeconds when that is not 0:
// then it is killed and fails.
inline ProcessRun runProcess(const QStringList& argv, const QString& folder = QString(), int limitSeconds = 0) {
  timespec start{}, end{};
  clock_gettime(CLOCK_MONOTONIC, &start);
  const pid_t pid = startProcess(argv, folder);
  bool timedOut = false;
  if (pid > 0 && limitSeconds > 0) {
    // Its end wakes the wait at once, so the limit costs the measured time nothing.
    const int fd = int(syscall(SYS_pidfd_open, pid, 0));
    pollfd ended{fd, POLLIN, 0};
    if (fd >= 0 && poll(&ended, 1, limitSeconds * 1000) == 0) {
      kill(pid, SIGKILL);
      timedOut = true;
    }
    if (fd >= 0) close(fd);
  }
  int status = 0;
  rusage use{};
  if (pid < 0 || wait4(pid, &status, 0, &use) != pid) return {};
  clock_gettime(CLOCK_MONOTONIC, &end);
  ProcessRun r;
  r.wall = double(end.tv_sec - start.tv_sec) + double(end.tv_nsec - start.tv_nsec) / 1e9;
  r.cpu = double(use.ru_utime.tv_sec + use.ru_stime.tv_sec) + double(use.ru_utime.tv_usec + use.ru_stime.tv_usec) / 1e6;
  r.peakMb = double(use.ru_maxrss) / 1024;
  r.minorFaults = use.ru_minflt;
  r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  r.timedOut = timedOut;
  return r;
}

// The peak resident memory of a running process, in MiB (0 when it cannot be read).
inline double peakResidentMb(pid_t pid) {
  QFile status(QStringLiteral("/proc/%1/status").arg(pid));
  if (!status.open(QIODevice::ReadOnly)) return 0;
  for (const QByteArray& line : status.readAll().split('\n'))
    if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').first().toDouble() / 1024;
  return 0;
}

// Runs argv in folder, a program that keeps running once it has started (a window, a server),
// until its start has settled: until its CPU time (all its threads', to the nanosecond) has not
// grown for quietMs. Its figures are taken then: the wall time from its start to the last growth,
// the CPU time, and the peak resident memory; then it is killed. It fails when it ends by itself
// or has not settled within limitSeconds.
inline ProcessRun runUntilSettled(const QStringList& argv, const QString& folder, int quietMs = 300,
                                  int limitSeconds = 120) {
  constexpr long kLookNs = 2'000'000;  // how often its CPU time is looked at
  const double start = monotonicSeconds();
  const pid_t pid = startProcess(argv, folder);
  ProcessRun r;
  clockid_t clock{};
  if (pid < 0) return r;
  if (clock_getcpuclockid(pid, &clock) != 0) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return r;
  }
  double cpu = 0, grewAt = start;
  bool ended = false;
  for (;;) {
    const timespec look{0, kLookNs};
    nanosleep(&look, nullptr);
    const double now = monotonicSeconds();
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) {
      ended = true;
      if (WIFSIGNALED(status)) r.endSignal = WTERMSIG(status);
      break;
    }
    timespec used{};
    if (clock_gettime(clock, &used) != 0) continue;
    if (secondsOf(used) > cpu) {
      cpu = secondsOf(used);
      grewAt = now;
    } else if (now - grewAt >= quietMs / 1000.0) {
      break;
    }
    if (now - start > limitSeconds) {
      r.timedOut = true;
      break;
    }
  }
  if (!ended) {
    r.peakMb = peakResidentMb(pid);
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  r.wall = grewAt - start;
  r.cpu = cpu;
  r.ok = !ended && !r.timedOut;
  return r;
}

// Writes lines to path, one a line, for `xargs -a`.
inline bool writeLines(const QString& path, const QStringList& lines) {
  QFile f(path);
  return f.open(QIODevice::WriteOnly) && f.write((lines.join('\n') + '\n').toLocal8Bit()) > 0;
}

inline double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// The rounds of one side, and their medians.
struct Side {
  std::vector<double> wall, cpu, peak;
  bool ok = true;
  void add(const ProcessRun& r) {
    wall.push_back(r.wall);
    cpu.push_back(r.cpu);
    peak.push_back(r.peakMb);
    ok = ok && r.ok;
  }
  double medianWall() const { return median(wall); }
  double medianCpu() const { return median(cpu); }
  double medianPeak() const { return median(peak); }
};

// The program itself, for the side that runs our code as a process of its own.
inline QString selfPath() {
  char buf[4096];
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  return n > 0 ? QString::fromLocal8Bit(buf, int(n)) : QString();
}

// One round of two sides, in that round's order: ours first in even rounds (counting from 0),
// so that neither side always runs on a machine the other just warmed.
inline void inTurn(int round, const std::function<void()>& ours, const std::function<void()>& theirs) {
  if (round % 2 == 0) {
    ours();
    theirs();
  } else {
    theirs();
    ours();
  }
}

// rounds rounds of the two sides, each in its round's order.
inline void interleave(int rounds, const std::function<void()>& ours, const std::function<void()>& theirs) {
  for (int round = 0; round < rounds; ++round) inTurn(round, ours, theirs);
}
