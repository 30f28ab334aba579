// Release downloads as the customer meets them: the real updater `Novrel` under an X server of
// its own (Xvfb), from the start of its process through its window, the download of the release
// from nginx on 127.0.0.1 and the installation, to its end; against curl fetching the same files
// followed by `sync` of those files and their folder (what the installation makes sure of: every
// file and the folder that names it on disk). Both sides as whole processes, interleaved, medians
// of the rounds. Goals, as time ratios Novrel / (curl + sync):
//   one big file (default 300 MiB):  at most 1.00, in its slowest round too
//   20 small files of 10 KB:         at most 1.50
// Novrel fetches from the shop host compiled into it, so nginx listens there: run the bench in a
// network namespace of its own,
//   unshare -n bash -c 'ip link set lo up && build/bench/bench_releaseDownload [MiB [rounds [Novrel]]]'
// (defaults 300 7; a third argument names another build's Novrel). The bench starts an X server
// (Xvfb) and a session bus (dbus-daemon) of its own, as a desktop session has them. nginx runs
// with a config in the bench's build folder (bench/releaseDownload); the served files stay there
// between runs.
#include "FtpPeers.h"
#include "ReleaseListXml.h"
#include "process.h"
#include "randomFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr int kSmallFiles = 20;
constexpr int kSmallSize = 10 * 1024;
// A run that takes longer than this has hung.
constexpr int kLimitSeconds = 120;

// A server of the desktop session the updater runs in, started for as long as the bench runs:
// it writes the address its clients need on its standard output once it takes them.
class SessionServer {
public:
  bool start(const QString& program, const QStringList& args) {
    proc_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    proc_.start(program, args);
    while (!proc_.canReadLine())
      if (!proc_.waitForReadyRead(20000)) return false;
    address_ = QString::fromLatin1(proc_.readLine().trimmed());
    return true;
  }
  QString address() const { return address_; }
  ~SessionServer() {
    proc_.terminate();
    if (!proc_.waitForFinished(5000)) proc_.kill();
    proc_.waitForFinished(5000);
  }

private:
  QProcess proc_;
  QString address_;
};

// Kept from an earlier run when it has the size already.
bool writeRandom(const QString& path, qint64 size, quint32 seed) {
  return QFileInfo(path).size() == size || writeRandomFile(path, size, seed);
}

bool sameSizes(const QString& folder, const QStringList& names, qint64 size) {
  for (const QString& n : names)
    if (QFileInfo(folder + "/" + n).size() != size) return false;
  return true;
}

// One case: a release of files of one size, fetched by both sides each round.
struct Case {
  QString label;
  QStringList names;
  qint64 size = 0;
  QString oursFolder;  // a program folder: Novrel and the release list the client left
  QString curlFolder;
  std::vector<double> ours, curl, curlAndSync;  // seconds
  std::vector<double> oursFaults;

  // Back to the program folder before the update: what the last round installed, staged or
  // locked goes, so that both sides write new files.
  void reset() const {
    QDir program(oursFolder);
    for (const QString& e : program.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)) {
      if (e == "Novrel" || e == "ver.tmp") continue;
      const QString path = program.filePath(e);
      if (QFileInfo(path).isDir()) QDir(path).removeRecursively();
      else QFile::remove(path);
    }
    QDir(curlFolder).removeRecursively();
    QDir().mkpath(curlFolder);
  }
};

}  // namespace

int main(int argc, char* argv[]) {
  QCoreApplication app(argc, argv);
  const qint64 mib = argc > 1 ? std::max(1, atoi(argv[1])) : 300;
  const int rounds = argc > 2 ? std::max(1, atoi(argv[2])) : 7;
  const QString nginx = "/usr/sbin/nginx";
  const QString curl = "/usr/bin/curl";
  // Another build's updater can be measured against the same curl.
  const QString novrel = argc > 3 ? QString::fromLocal8Bit(argv[3]) : QStringLiteral(QUORVEL_PROGRAM_DIR) + "/Novrel";
  if (!QFile::exists(nginx) || !QFile::exists(curl)) {
    std::fprintf(stderr, "needs nginx and curl (tools/setup.sh installs them)\n");
    return 1;
  }
  const QString shop = QStringLiteral(QUORVEL_SHOP_HOST);
  const int shopPort = shop.contains(':') ? shop.section(':', -1).toInt() : 80;
  if (!shop.startsWith("127.0.0.1")) {
    std::fprintf(stderr, "the build's shop host %s is not on this machine\n", qPrintable(shop));
    return 1;
  }

  const QString dir = QCoreApplication::applicationDirPath() + "/releaseDownload";
  const QString www = dir + "/www/novrel";
  QDir().mkpath(www);
  std::printf("files in %s ...\n", qPrintable(www));
  std::fflush(stdout);
  const qint64 bigSize = mib << 20;
  QStringList small;
  bool ok = writeRandom(www + "/big.bin", bigSize, 1);
  for (int i = 0; i < kSmallFiles; ++i) {
    small << QString("small%1.bin").arg(i, 2, 10, QChar('0'));
    ok = ok && writeRandom(www + "/" + small.last(), kSmallSize, quint32(100 + i));
  }
  if (!ok) return 1;

  const LocalNginx server(dir,
                          "sendfile on; tcp_nopush on; keepalive_requests 1000; types { } "
                          "default_type application/octet-stream;",
                          shopPort);
  if (!server.ready()) {
    std::fprintf(stderr,
                 "nginx did not start on port %d (see %s/error.log); run the bench in a network namespace of "
                 "its own: unshare -n bash -c 'ip link set lo up && ...'\n",
                 shopPort, qPrintable(dir));
    return 1;
  }
  // A desktop session of its own: an X server, a session bus, a runtime folder.
  SessionServer x, bus;
  QTemporaryDir runtime;
  // The X server listens only in the bench's network namespace (its abstract socket), where no
  // other program on the machine reaches it.
  if (!x.start("Xvfb", {"-displayfd", "1", "-nolisten", "tcp", "-nolisten", "unix", "-screen", "0", "1280x1024x24"}) ||
      !bus.start("dbus-daemon", {"--session", "--nofork", "--print-address=1"}) || !runtime.isValid()) {
    std::fprintf(stderr, "Xvfb or dbus-daemon did not start\n");
    return 1;
  }
  // Both sides inherit them; only Novrel looks.
  qputenv("DISPLAY", (":" + x.address()).toLocal8Bit());
  qputenv("DBUS_SESSION_BUS_ADDRESS", bus.address().toLocal8Bit());
  qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
  qunsetenv("QT_QPA_PLATFORM");
  qunsetenv("WAYLAND_DISPLAY");

  Case cases[] = {{QString("%1 MiB").arg(mib), {"big.bin"}, bigSize, {}, {}, {}, {}, {}, {}},
                  {"20 x 10 KB", small, kSmallSize, {}, {}, {}, {}, {}, {}}};
  const QString url = "http://" + shop + "/novrel/";
  int n = 0;
  for (Case& c : cases) {
    const QString name = n++ == 0 ? "big" : "small";
    c.oursFolder = dir + "/ours-" + name;
    c.curlFolder = dir + "/curl-" + name;
    QDir(c.oursFolder).removeRecursively();
    QDir().mkpath(c.oursFolder);
    QList<ListedFile> listed;
    for (const QString& f : c.names) listed << ListedFile{f.toUtf8(), "", c.size};
    // No start list: the updater ends once the release is installed.
    const QByteArray list = releaseListXml("1.0.0", listed);
    QFile v(c.oursFolder + "/ver.tmp");
    if (!QFile::copy(novrel, c.oursFolder + "/Novrel") || !v.open(QIODevice::WriteOnly) || v.write(list) != list.size())
      return 1;
  }

  for (int r = 0; r < rounds; ++r) {
    for (Case& c : cases) {
      c.reset();
      QStringList curlArgs{curl, "-s", "-f"};
      QStringList syncArgs{"sync"};
      for (const QString& f : c.names) {
        curlArgs << "-o" << c.curlFolder + "/" + f << url + f;
        syncArgs << c.curlFolder + "/" + f;
      }
      syncArgs << c.curlFolder;
      bool good = true;
      inTurn(
          r,
          [&] {
            const ProcessRun run = runProcess({c.oursFolder + "/Novrel"}, c.oursFolder, kLimitSeconds);
            if (run.timedOut) std::fprintf(stderr, "Novrel did not end within %d s\n", kLimitSeconds);
            good = good && run.ok && sameSizes(c.oursFolder, c.names, c.size);
            c.ours.push_back(run.wall);
            c.oursFaults.push_back(double(run.minorFaults));
          },
          [&] {
            const ProcessRun get = runProcess(curlArgs, QString(), kLimitSeconds);
            const ProcessRun sync = runProcess(syncArgs, QString(), kLimitSeconds);
            good = good && get.ok && sync.ok && sameSizes(c.curlFolder, c.names, c.size);
            c.curl.push_back(get.wall);
            c.curlAndSync.push_back(get.wall + sync.wall);
          });
      if (!good) {
        std::fprintf(stderr, "round %d, %s: a side failed or left other files\n", r + 1, qPrintable(c.label));
        return 1;
      }
    }
    const Case& big = cases[0];
    const Case& sm = cases[1];
    std::printf("round %d: %s ours %.3f s (%.0f page faults), curl %.3f s + sync = %.3f s; 20 small ours %.1f ms, "
                "curl %.1f ms + sync = %.1f ms\n",
                r + 1, qPrintable(big.label), big.ours.back(), big.oursFaults.back(), big.curl.back(),
                big.curlAndSync.back(), sm.ours.back() * 1e3, sm.curl.back() * 1e3, sm.curlAndSync.back() * 1e3);
    std::fflush(stdout);
  }
  for (const Case& c : cases) c.reset();

  std::printf("medians of %d rounds (whole processes, start to end):\n", rounds);
  for (const Case& c : cases) {
    const double ours = median(c.ours);
    const double slowest = *std::max_element(c.ours.begin(), c.ours.end());
    const double theirs = median(c.curlAndSync);
    std::printf("  %s: Novrel %.1f ms (slowest %.1f, %.0f page faults), curl %.1f ms, curl + sync %.1f ms; "
                "Novrel / (curl + sync) %.2f, slowest round %.2f\n",
                qPrintable(c.label), ours * 1e3, slowest * 1e3, median(c.oursFaults), median(c.curl) * 1e3,
                theirs * 1e3, ours / theirs, slowest / theirs);
  }
  std::printf("  goals: %s at most 1.00, its slowest round too; 20 x 10 KB at most 1.50\n", qPrintable(cases[0].label));
  return 0;
}
