// The log file of the programs that run without a terminal: one line a message beside the
// terminal's own output, a bounded size with one older file, several processes on one log, and a
// log that cannot be written costing the program nothing.
#include "Logging.h"
#include "TmpfsFolder.h"

#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

namespace {
Q_LOGGING_CATEGORY(lcTest, "quorvel.test")
Q_LOGGING_CATEGORY(lcQt, "qt.test")  // one of Qt's own

// What reached the handler that was there before the log file (the terminal's).
struct Seen {
  QtMsgType type;
  QString category;
  QString message;
};
QList<Seen> g_terminal;

void terminal(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  g_terminal.append({type, QString::fromUtf8(context.category), message});
}

QStringList linesOf(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  QStringList lines = QString::fromUtf8(f.readAll()).split('\n');
  if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
  return lines;
}

qint64 sizeOf(const QString& path) { return QFileInfo(path).size(); }

// A message of exactly this many bytes once it is a line of the log: the time, the process id,
// the level and the category come first.
QString messageFor(int lineBytes, int n) {
  const QString head = QStringLiteral("line %1 ").arg(n, 6, 10, QLatin1Char('0'));
  const int fixed = int(QByteArray("2024-01-01 00:00:00.000 [] warning quorvel.test: \n").size()) +
                    int(QByteArray::number(::getpid()).size());
  return head + QString(lineBytes - fixed - int(head.size()), 'x');
}

// The child of twoProcessesShareOneLog: count lines into the log its environment names.
constexpr char kChildVariable[] = "TST_LOGGING_CHILD";
int childWrites(const QStringList& args) {
  const QString folder = args.value(0), name = args.value(1);
  const qint64 maxBytes = args.value(2).toLongLong();
  const int count = args.value(3).toInt();
  Logging::writeToFile(folder, name, maxBytes);
  for (int i = 0; i < count; ++i) qCWarning(lcTest, "child %lld says %d", qint64(::getpid()), i);
  return 0;
}
}  // namespace

class TestLogging : public QObject {
  Q_OBJECT
private Q_SLOTS:
  void init() {
    g_terminal.clear();
    testHandler_ = qInstallMessageHandler(terminal);
  }
  void cleanup() {
    Logging::stopWritingToFile();
    qInstallMessageHandler(testHandler_);
  }

  // Nothing is made before the first message; then each of the program's messages is one line of
  // the file (of Qt's own, only what is critical), and the terminal gets every message as it was.
  void linesBesideTheTerminal() {
    QTemporaryDir dir;
    const QString folder = dir.filePath("log");
    Logging::writeToFile(folder, "upload.log");
    QVERIFY(!QFileInfo::exists(folder));
    qCWarning(lcTest, "cannot write %s: %s", "a/b.TMP", "No space left on device");
    qCInfo(lcTest, "two\nlines");
    qCWarning(lcQt, "chatter");
    qWarning("more chatter");
    qCCritical(lcQt, "cannot start");
    QCOMPARE(g_terminal.size(), 5);
    QCOMPARE(g_terminal[0].message, QStringLiteral("cannot write a/b.TMP: No space left on device"));
    QCOMPARE(g_terminal[0].category, QStringLiteral("quorvel.test"));
    QCOMPARE(g_terminal[1].message, QStringLiteral("two\nlines"));

    const QStringList lines = linesOf(folder + "/upload.log");
    QCOMPARE(lines.size(), 4);
    const QString pid = QString::number(::getpid());
    const QRegularExpression first("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3} \\[" + pid +
                                   "\\] warning quorvel.test: cannot write a/b.TMP: No space left on device$");
    QVERIFY2(first.match(lines[0]).hasMatch(), qPrintable(lines[0]));
    QVERIFY2(lines[1].endsWith("] info quorvel.test: two"), qPrintable(lines[1]));
    QCOMPARE(lines[2], QStringLiteral("    lines"));
    QVERIFY2(lines[3].endsWith("] critical qt.test: cannot start"), qPrintable(lines[3]));
  }

  // Past the bound the log becomes ".1", replacing the one before: the two files never hold much
  // more than twice the bound, there is never a third, and together they end with the latest
  // messages, none missing in between.
  void boundedWithOneOlderFile() {
    QTemporaryDir dir;
    const QString folder = dir.filePath("log");
    const QString log = folder + "/Novrel.log";
    constexpr int kLine = 100;
    constexpr qint64 kBound = 1000;
    Logging::writeToFile(folder, "Novrel.log", kBound);
    int rotations = 0;
    qint64 lastSize = 0;
    for (int n = 0; n < 100; ++n) {
      qCWarning(lcTest, "%s", qUtf8Printable(messageFor(kLine, n)));
      QVERIFY2(sizeOf(log) <= kBound, qPrintable(QString::number(sizeOf(log))));
      QVERIFY(sizeOf(log + ".1") <= kBound + kLine);
      if (sizeOf(log) < lastSize) ++rotations;
      lastSize = sizeOf(log);
    }
    QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList({"Novrel.log", "Novrel.log.1"}));
    QCOMPARE(rotations, 9);  // every eleventh line fills it past the bound
    const QStringList kept = linesOf(log + ".1") + linesOf(log);
    QVERIFY(kept.size() > int(kBound / kLine));
    for (int i = 0; i < kept.size(); ++i) {
      QCOMPARE(kept[i].size(), kLine - 1);
      QVERIFY2(kept[i].contains(QStringLiteral("line %1 ").arg(100 - kept.size() + i, 6, 10, QLatin1Char('0'))),
               qPrintable(kept[i]));
    }
  }

  // Two processes of one program (a second uploader that ends at once, an updater and the one
  // it started) append to the same log: every line arrives whole, none is lost while the log is
  // within its bound, and past it the files stay bounded.
  void twoProcessesShareOneLog_data() {
    QTest::addColumn<qint64>("bound");
    QTest::newRow("within the bound") << (qint64(1) << 30);
    QTest::newRow("rotating") << qint64(4096);
  }
  void twoProcessesShareOneLog() {
    QFETCH(qint64, bound);
    constexpr int kLines = 400;
    const bool rotating = bound < 2 * kLines * 100;
    QTemporaryDir dir;
    const QString folder = dir.filePath("log");
    QList<QProcess*> children;
    for (int i = 0; i < 2; ++i) {
      auto* child = new QProcess(this);
      QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
      env.insert(kChildVariable, "1");
      child->setProcessEnvironment(env);
      child->setStandardErrorFile(QProcess::nullDevice());
      child->start(QCoreApplication::applicationFilePath(),
                   {folder, "upload.log", QString::number(bound), QString::number(kLines)});
      children << child;
    }
    for (QProcess* child : std::as_const(children)) {
      QVERIFY(child->waitForFinished(60000));
      QCOMPARE(child->exitCode(), 0);
    }
    const QString log = folder + "/upload.log";
    const QStringList lines = linesOf(log + ".1") + linesOf(log);
    const QRegularExpression whole("^\\S+ \\S+ \\[(\\d+)\\] warning quorvel.test: child (\\d+) says (\\d+)$");
    QSet<QString> seen;
    for (const QString& line : lines) {
      const QRegularExpressionMatch m = whole.match(line);
      QVERIFY2(m.hasMatch() && m.captured(1) == m.captured(2), qPrintable(line));
      seen.insert(m.captured(1) + "/" + m.captured(3));
    }
    QCOMPARE(seen.size(), lines.size());
    if (!rotating) {
      QCOMPARE(lines.size(), 2 * kLines);
      return;
    }
    // While one process renames the full log, the other may go on writing to it, up to an
    // eighth past the bound, and a line more of each.
    const qint64 longest = std::max_element(lines.begin(), lines.end(), [](const QString& a, const QString& b) {
                             return a.size() < b.size();
                           })->size() + 1;
    QVERIFY2(sizeOf(log) <= bound + bound / 8 + 2 * longest, qPrintable(QString::number(sizeOf(log))));
    QVERIFY2(sizeOf(log + ".1") <= bound + bound / 8 + 2 * longest, qPrintable(QString::number(sizeOf(log + ".1"))));
    // The last line may have been the one that filled the log: then the renamed log stands alone.
    const QStringList files = QDir(folder).entryList(QDir::Files);
    QVERIFY2(files == QStringList({"upload.log", "upload.log.1"}) || files == QStringList{"upload.log.1"},
             qPrintable(files.join(", ")));
  }

  // A log that cannot be written: every message still reaches the terminal, which is told once
  // why the file is not written; nothing is written through a link; nothing waits.
  void unwritableLog_data() {
    QTest::addColumn<QString>("setUp");
    QTest::newRow("folder under a file") << "file";
    QTest::newRow("folder is a link") << "folder link";
    QTest::newRow("file is a link") << "file link";
    QTest::newRow("file is a FIFO") << "fifo";
    QTest::newRow("file is a folder") << "folder";
  }
  void unwritableLog() {
    QFETCH(QString, setUp);
    QTemporaryDir dir;
    QDir(dir.path()).mkpath("elsewhere");
    const QString elsewhere = dir.filePath("elsewhere");
    QString folder = dir.filePath("log");
    if (setUp == "file") {
      QFile f(dir.filePath("program"));
      QVERIFY(f.open(QIODevice::WriteOnly));
      folder = dir.filePath("program/log");
    } else if (setUp == "folder link") {
      QVERIFY(QFile::link(elsewhere, folder));
    } else {
      QVERIFY(QDir(dir.path()).mkpath("log"));
      const QByteArray file = QFile::encodeName(folder + "/upload.log");
      if (setUp == "file link") QVERIFY(QFile::link(elsewhere + "/upload.log", folder + "/upload.log"));
      if (setUp == "fifo") QCOMPARE(::mkfifo(file.constData(), 0644), 0);
      if (setUp == "folder") QVERIFY(QDir(folder).mkpath("upload.log"));
    }
    Logging::writeToFile(folder, "upload.log");
    for (int i = 0; i < 3; ++i) qCWarning(lcTest, "message %d", i);

    QCOMPARE(g_terminal.size(), 4);
    QCOMPARE(g_terminal[0].message, QStringLiteral("message 0"));
    QCOMPARE(g_terminal[1].category, QStringLiteral("quorvel.platform"));
    QVERIFY2(g_terminal[1].message.startsWith("log file " + folder + "/upload.log cannot be written: "),
             qPrintable(g_terminal[1].message));
    QCOMPARE(g_terminal[2].message, QStringLiteral("message 1"));
    QCOMPARE(g_terminal[3].message, QStringLiteral("message 2"));
    QCOMPARE(QDir(elsewhere).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
  }

  // A full disk: the lines that fit are kept; the rest reach the terminal alone.
  void fullDisk() {
    if (::geteuid() != 0) QSKIP("a disk that fills is a tmpfs mounted in a namespace of the test's own: needs root");
    QTemporaryDir dir;
    const QString folder = dir.filePath("log");
    QVERIFY(QDir().mkpath(folder));
    TmpfsFolder disk(folder, 64 * 1024);
    if (!disk.ok()) QSKIP(qPrintable(disk.error()));
    Logging::writeToFile(folder, "upload.log");
    for (int i = 0; i < 1000; ++i) qCWarning(lcTest, "%s", qUtf8Printable(messageFor(200, i)));
    QCOMPARE(g_terminal.size(), 1001);
    QVERIFY(g_terminal[g_terminal.size() - 1].message.contains("line 000999 "));
    // Whole lines, but for one the disk took only in part.
    const QStringList kept = linesOf(folder + "/upload.log");
    QVERIFY(kept.size() > 1 && kept.size() < 1000);
    for (int i = 0; i + 1 < kept.size(); ++i) QCOMPARE(kept[i].size(), 199);
  }

private:
  QtMessageHandler testHandler_ = nullptr;
};

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsSet(kChildVariable)) {
    QCoreApplication app(argc, argv);
    return childWrites(app.arguments().mid(1));
  }
  QCoreApplication app(argc, argv);
  TestLogging t;
  return QTest::qExec(&t, argc, argv);
}

#include "tst_Logging.moc"
