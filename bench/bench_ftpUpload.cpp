// Sending an upload package to pyftpdlib on 127.0.0.1 (the stand-in shop's FTP server) against
// `curl -T`, interleaved in one run, in one of two modes.
//
// The engine: build/bench/bench_ftpUpload [megabytes [rss-megabytes [folder]]]
//   (defaults: 300 1024 the system temp). The uploader's engine and curl, both as whole
//   processes. Prints, for each of seven rounds and as their medians:
//   - a whole upload: seconds and MB/s of ours and of curl (aim: ours at least 0.9 x curl's MB/s);
//   - a resume with the first third on the server (100 MiB of 300): ours against `curl -C - -T`
//     (aim: ours at most 1.1 x curl's time); each remote file is checked byte for byte (sha256);
//   and the peak RSS of the uploading process for a package of rss-megabytes (aim: under 64 MB).
//
// The program: build/bench/bench_ftpUpload --program [megabytes [rounds [upload]]]
//   (defaults: 300 7 the build's program). The real `upload` program as a person runs it, under
//   an X server of the bench's own (Xvfb) with its window drawing, the task handed over on the X
//   clipboard, sending to the shop on the ports compiled into it: run it in a network namespace
//   of its own (unshare -n) when other tests may use those ports. Both sides are timed by the
//   FTP server's log of the transfer (from its data connection's opening to its end), so the
//   start of the program and its one-second look at the clipboard do not count. Prints each
//   round and the medians (aim: ours at least 0.9 x curl's MB/s).
#include "FtpEngine.h"
#include "FtpPeers.h"
#include "Paths.h"
#include "process.h"
#include "randomFile.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>


namespace {
// The child: one upload with the engine, as the uploader's row runs it.
int upload(const QStringList& a) {
  // a: --upload host port user password programFolder dNO wDNO
  Paths::setProgramFolder(a[6]);
  FtpEngine e;
  e.setTarget({a[7], a[8], a[2], a[3], a[4], a[5]});
  e.setLocalPorts(100000, 100000);  // free ports
  int code = 0;
  QObject::connect(&e, &FtpEngine::statusChanged, [&](const QString& s) {
    if (e.state() == FtpEngine::State::RetryPending || e.state() == FtpEngine::State::Idle) {
      std::fprintf(stderr, "upload failed: %s\n", qPrintable(s));
      code = 2;
      QCoreApplication::quit();
    }
  });
  QObject::connect(&e, &FtpEngine::completionDue, [] { QCoreApplication::quit(); });
  QTimer::singleShot(0, &e, [&e] { e.up(); });
  QCoreApplication::exec();
  return code;
}

bool writePackage(const QString& path, qint64 bytes) {
  QDir().mkpath(QFileInfo(path).path());
  return writeRandomFile(path, bytes, 42);
}

QByteArray sha256(const QString& path, qint64 length = -1) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return "missing";
  QCryptographicHash h(QCryptographicHash::Sha256);
  if (length < 0) {
    h.addData(&f);
  } else {
    QByteArray buf;
    for (qint64 left = length; left > 0; left -= buf.size()) {
      buf = f.read(std::min<qint64>(left, 4 << 20));
      if (buf.isEmpty()) return "short";
      h.addData(buf);
    }
  }
  return h.result().toHex();
}

bool copyHead(const QString& from, const QString& to, qint64 length) {
  QFile in(from), out(to);
  if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
  for (qint64 left = length; left > 0;) {
    const QByteArray buf = in.read(std::min<qint64>(left, 4 << 20));
    if (buf.isEmpty() || out.write(buf) != buf.size()) return false;
    left -= buf.size();
  }
  return true;
}

// An X server of the bench's own for the program: Xvfb on a free display.
struct XServer {
  QProcess proc;
  QString display;
  bool start() {
    proc.start("Xvfb", {"-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "1280x1024x24"});
    QByteArray out;
    const QDeadlineTimer deadline(20000);
    while (!out.contains('\n') && !deadline.hasExpired() && proc.state() != QProcess::NotRunning) {
      proc.waitForReadyRead(200);
      out += proc.readAllStandardOutput();
    }
    display = ":" + QString::fromLatin1(out).trimmed();
    return out.contains('\n');
  }
  ~XServer() {
    proc.terminate();
    if (!proc.waitForFinished(10000)) proc.kill();
    proc.waitForFinished(5000);
  }
};

// The server's log of the upload to the remote file name, once it has ended (within the time).
std::optional<StandInShop::Transfer> serverTransfer(const StandInShop& shop, const QString& name, int ms) {
  const QDeadlineTimer deadline(ms);
  do {
    for (const StandInShop::Transfer& t : shop.transfers())
      if (t.name == name) return t;
    QThread::msleep(20);
  } while (!deadline.hasExpired());
  return std::nullopt;
}

void stop(QProcess& p) {
  if (p.state() == QProcess::NotRunning) return;
  p.terminate();
  if (!p.waitForFinished(10000)) p.kill();
  p.waitForFinished(5000);
}

int programMode(const QStringList& args) {
  const qint64 megabytes = args.size() > 2 ? args[2].toLongLong() : 300;
  const int rounds = args.size() > 3 ? args[3].toInt() : 7;
  const QString uploadProgram = args.size() > 4 ? args[4] : QStringLiteral(QUORVEL_PROGRAM_DIR "/upload");
  const QString shopHost = QStringLiteral(QUORVEL_SHOP_HOST);
  if (QStringLiteral(QUORVEL_FTP_HOST) != "127.0.0.1" || !shopHost.startsWith("127.0.0.1")) {
    std::printf("the program is built for a shop other than the local stand-in\n");
    return 1;
  }
  const int httpPort = shopHost.contains(':') ? shopHost.section(':', 1).toInt() : 80;
  const int ftpPort = QStringLiteral(QUORVEL_FTP_PORT).toInt();
  QTemporaryDir tmp(QDir::tempPath() + "/bench_ftpUpload-XXXXXX");
  if (!tmp.isValid() || megabytes < 1 || rounds < 1) return 1;
  const QString program = tmp.filePath("program");
  const QString package = program + "/MyDesign/Bench/UpLoad/Bench.TMP";
  const qint64 length = megabytes << 20;
  if (!writePackage(package, length) || !QFile::copy(uploadProgram, program + "/upload")) return 1;
  const QByteArray packageSum = sha256(package);

  StandInShop shop(tmp.filePath("shop"), 0, httpPort, ftpPort);
  if (!shop.ready()) {
    std::printf("%s (run the bench in a network namespace of its own: unshare -n)\n", qPrintable(shop.error()));
    return 1;
  }
  XServer x;
  if (!x.start()) {
    std::printf("Xvfb did not start\n");
    return 1;
  }
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("DISPLAY", x.display);
  env.insert("QT_QPA_PLATFORM", "xcb");
  env.insert("XDG_RUNTIME_DIR", tmp.path());
  const QString user = QStringLiteral(QUORVEL_FTP_USER), password = QStringLiteral(QUORVEL_FTP_PASSWORD);
  std::printf("package of %lld MiB, %d rounds, %s under Xvfb %s, pyftpdlib on port %d\n", megabytes, rounds,
              qPrintable(uploadProgram), qPrintable(x.display), ftpPort);

  bool allGood = true;
  // Each remote file must be the package; it is removed once checked. The server's seconds.
  const auto timed = [&](const QString& name) -> double {
    const std::optional<StandInShop::Transfer> t = serverTransfer(shop, name, 600000);
    const QString remote = QDir(shop.ftpHome()).filePath(name);
    const bool good = t && t->completed && t->bytes == length && sha256(remote) == packageSum;
    if (!good) std::printf("  %s: %s\n", qPrintable(name), t ? "the remote file differs" : "no transfer");
    allGood = allGood && good;
    QFile::remove(remote);
    return good ? t->seconds : 0;
  };
  // The program started afresh on an empty task list, the task handed over on the clipboard.
  const auto ours = [&](const QString& name) {
    QFile::remove(program + "/set.xml");
    QProcess up;
    up.setProcessEnvironment(env);
    up.setStandardOutputFile(tmp.filePath("upload.log"), QIODevice::Append);
    up.setStandardErrorFile(tmp.filePath("upload.log"), QIODevice::Append);
    up.start(program + "/upload", {});
    up.waitForStarted();
    // No event loop runs here: the text is written and the channel closed by waiting on them.
    QProcess clip;
    clip.setProcessEnvironment(env);
    clip.start("xclip", {"-i", "-selection", "clipboard", "-quiet"});
    clip.waitForStarted();
    clip.write(("upload@@;Bench;" + name).toUtf8());
    clip.waitForBytesWritten();
    clip.closeWriteChannel();
    const double seconds = timed(name);
    stop(up);
    stop(clip);
    return seconds;
  };
  const auto curl = [&](const QString& name) {
    const ProcessRun r = runProcess({"curl", "-s", "-S", "-T", package,
                                     QString("ftp://%1:%2@127.0.0.1:%3/%4").arg(user, password).arg(ftpPort).arg(name)});
    allGood = allGood && r.ok;
    return timed(name);
  };

  const double mb = double(length) / (1 << 20);
  std::vector<double> oursSeconds, curlSeconds;
  for (int round = 1; round <= rounds; ++round) {
    inTurn(
        round - 1, [&] { oursSeconds.push_back(ours(QString("P%1o").arg(round))); },
        [&] { curlSeconds.push_back(curl(QString("P%1c").arg(round))); });
    std::printf("round %d: program %6.2f s %7.1f MB/s   curl %6.2f s %7.1f MB/s\n", round, oursSeconds.back(),
                mb / oursSeconds.back(), curlSeconds.back(), mb / curlSeconds.back());
    std::fflush(stdout);
  }
  const double o = median(oursSeconds), c = median(curlSeconds);
  std::printf("median of %d rounds: program %7.1f MB/s   curl -T %7.1f MB/s   throughput ratio %.2f (aim >= 0.9)\n",
              rounds, mb / o, mb / c, c / o);
  std::printf("remote files %s\n", allGood ? "all identical to the package (sha256)" : "NOT ALL IDENTICAL");
  return allGood ? 0 : 1;
}
}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments();
  if (args.size() == 9 && args[1] == "--upload") return upload(args);
  if (args.size() > 1 && args[1] == "--program") return programMode(args);

  const qint64 megabytes = args.size() > 1 ? args[1].toLongLong() : 300;
  const qint64 rssMegabytes = args.size() > 2 ? args[2].toLongLong() : 1024;
  QTemporaryDir tmp((args.size() > 3 ? args[3] : QDir::tempPath()) + "/bench_ftpUpload-XXXXXX");
  if (!tmp.isValid() || megabytes < 3) return 1;
  const QString program = tmp.filePath("program");
  const QString package = program + "/MyDesign/Bench/UpLoad/Bench.TMP";
  const qint64 length = megabytes << 20;
  const qint64 held = length / 3;
  if (!writePackage(package, length)) return 1;
  const QByteArray packageSum = sha256(package);

  StandInShop shop(tmp.filePath("shop"));
  if (!shop.ready()) {
    std::printf("%s\n", qPrintable(shop.error()));
    return 1;
  }
  const QString host = "127.0.0.1", port = QString::number(shop.ftpPort());
  const QString user = QStringLiteral(QUORVEL_FTP_USER), password = QStringLiteral(QUORVEL_FTP_PASSWORD);
  const QString self = QCoreApplication::applicationFilePath();
  std::printf("package of %lld MiB, resume from %lld MiB, pyftpdlib on port %d, in %s\n", megabytes, held >> 20,
              shop.ftpPort(), qPrintable(tmp.path()));

  auto ours = [&](const QString& name) {
    return runProcess({self, "--upload", host, port, user, password, program, "Bench", name});
  };
  auto curl = [&](const QString& name, bool resume) {
    QStringList a{"curl", "-s", "-S", "-T", package};
    if (resume) a << "-C" << "-";
    return runProcess(a << QString("ftp://%1:%2@%3:%4/%5").arg(user, password, host, port, name));
  };
  // Each remote file must be the package; it is removed once checked.
  bool allGood = true;
  auto check = [&](const ProcessRun& r, const QString& name) {
    const QString remote = QDir(shop.ftpHome()).filePath(name);
    const bool good = r.ok && sha256(remote) == packageSum;
    if (!good) std::printf("  %s: %s, remote file %s\n", qPrintable(name), r.ok ? "ended well" : "failed",
                           sha256(remote) == packageSum ? "identical" : "differs");
    allGood = allGood && good;
    QFile::remove(remote);
  };
  auto holdHead = [&](const QString& name) { copyHead(package, QDir(shop.ftpHome()).filePath(name), held); };

  constexpr int kRounds = 7;
  std::vector<double> oursWhole, curlWhole, oursResume, curlResume;
  for (int round = 1; round <= kRounds; ++round) {
    // One upload, named after its kind (W whole, R resumed), round and side; its remote file is
    // checked and its time kept.
    auto run = [&](char kind, bool oursNow, std::vector<double>& times) {
      const QString name = QString("%1%2%3").arg(QChar(kind)).arg(round).arg(oursNow ? "o" : "c");
      const bool resume = kind == 'R';
      if (resume) holdHead(name);
      const ProcessRun r = oursNow ? ours(name) : curl(name, resume);
      check(r, name);
      times.push_back(r.wall);
    };
    inTurn(round - 1, [&] { run('W', true, oursWhole); }, [&] { run('W', false, curlWhole); });
    inTurn(round - 1, [&] { run('R', true, oursResume); }, [&] { run('R', false, curlResume); });
    const double mb = double(length) / (1 << 20);
    std::printf("round %d: whole  ours %6.2f s %7.1f MB/s   curl %6.2f s %7.1f MB/s\n", round, oursWhole.back(),
                mb / oursWhole.back(), curlWhole.back(), mb / curlWhole.back());
    std::printf("         resume ours %6.2f s              curl %6.2f s\n", oursResume.back(), curlResume.back());
  }
  const double mb = double(length) / (1 << 20);
  const double ow = median(oursWhole), cw = median(curlWhole), orr = median(oursResume), cr = median(curlResume);
  std::printf("median of %d rounds:\n", kRounds);
  std::printf("whole upload   ours %7.1f MB/s   curl -T      %7.1f MB/s   throughput ratio %.2f (aim >= 0.9)\n",
              mb / ow, mb / cw, cw / ow);
  std::printf("resume         ours %7.2f s      curl -C - -T %7.2f s      time ratio       %.2f (aim <= 1.1)\n", orr,
              cr, orr / cr);

  // Peak memory of the uploading process for a large package.
  QFile::remove(package);
  if (!writePackage(package, rssMegabytes << 20)) return 1;
  const QByteArray bigSum = sha256(package);
  const ProcessRun big = ours("Big");
  const ProcessRun bigCurl = curl("BigC", false);
  const bool bigGood = big.ok && sha256(QDir(shop.ftpHome()).filePath("Big")) == bigSum;
  std::printf("%lld MiB package: peak RSS ours %.1f MB (aim < 64), curl %.1f MB; %.2f s, remote file %s\n",
              rssMegabytes, big.peakMb, bigCurl.peakMb, big.wall,
              bigGood ? "identical" : "DIFFERS");
  std::printf("remote files %s\n", allGood ? "all identical to the package (sha256)" : "NOT ALL IDENTICAL");
  return allGood && bigGood ? 0 : 1;
}
