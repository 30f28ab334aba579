// The task list file and the hand-over text: what the reader makes of a file, the exact bytes
// the writer produces, what start-up makes of each element, which clipboard texts become a
// task, and that a save killed at any moment leaves a whole list.
#include "FileFixture.h"
#include "taskList.h"
#include "upHandover.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <csignal>

namespace {
// The child process of the kill test: saves the list again and again, one task more each time.
int saveForever(const QString& path) {
  // Each save writes a list one task longer than the last, with ids D0, D1, … in order, so any
  // whole list read back holds D0 up to some Dn at positions 0 to n. The loop only ends when a
  // save fails, which returns 1, or when the process is killed.
  QList<taskItem> items;
  for (int n = 0;; ++n) {
    items.append(newTaskItem("Design " + QString::number(n), "D" + QString::number(n)));
    if (!saveTaskList(path, items)) return 1;
  }
}

// A confirmed task's element with these names.
QString element(const QString& dno, const QString& wdno) {
  // Both flags are True, so start-up shows the row as confirmed when the names pass its checks.
  // The names go in as they stand, without escaping, so callers pass only plain letters.
  return "<l dno=\"" + dno + "\" wdno=\"" + wdno + "\" uped=\"True\" real=\"True\"/>";
}

// Renders the attributes as name=value pairs joined by blanks, in their stored order, so one
// string comparison checks both content and order; {{"dno","C"}} gives "dno=C".
QString attrs(const taskItem& item) {
  QStringList out;
  for (const auto& [n, v] : item.attributes) out << n + "=" + v;
  return out.join(' ');
}
}  // namespace

// Each _data slot feeds its rows to the slot of the same name without the suffix.
class TestTaskList : public QObject {
  Q_OBJECT
private Q_SLOTS:
  void reads_data();
  void reads();
  void writesTheExactForm();
  void listNeverOutgrowsWhatStartUpReads();
  void roundTripsOddValues();
  void restores_data();
  void restores();
  void handover_data();
  void handover();
  void killedSaveLeavesWholeList();
  void failedSaveIsLogged();
};

void TestTaskList::reads_data() {
  QTest::addColumn<QString>("text");
  QTest::addColumn<bool>("parsed");
  QTest::addColumn<QStringList>("elements");  // tag, then attributes in their written order
  QTest::newRow("empty list") << "<list></list>" << true << QStringList();
  QTest::newRow("with declaration") << "<?xml version=\"1.0\"?>\n<list>\n  <l dno=\"A\" wdno=\"1\" uped=\"True\" real=\"False\"/>\n</list>"
                                    << true << QStringList{"l dno=A wdno=1 uped=True real=False"};
  QTest::newRow("byte-order mark") << QString(QChar(0xFEFF)) + "<list><l dno=\"A\"/></list>" << true
                                   << QStringList{"l dno=A"};
  // The reader puts dno, wdno, uped and real first, whatever their order in the text, and the rest
  // after them: aa comes ahead of zz, though zz came first in the file.
  QTest::newRow("attributes in another order")
      << "<list><l real=\"x\" zz=\"9\" uped=\"y\" aa=\"8\" wdno=\"2\" dno=\"B\"/></list>" << true
      << QStringList{"l dno=B wdno=2 uped=y real=x aa=8 zz=9"};
  // An element missing attributes, or with a tag other than l, is still read as an item, and its
  // tag is kept.
  QTest::newRow("missing attribute, other tag")
      << "<list><l dno=\"C\"/><task wdno=\"3\"/></list>" << true << QStringList{"l dno=C", "task wdno=3"};
  QTest::newRow("not XML") << "<list><l dno=\"A\"" << false << QStringList();
  QTest::newRow("empty file") << "" << false << QStringList();
  QTest::newRow("another root") << "<tasks><l dno=\"A\"/></tasks>" << false << QStringList();
  // A hundred nested levels below the root make the read fail, so the reader stops at some depth
  // rather than following any nesting.
  QTest::newRow("nested too deep") << "<list>" + QString("<a>").repeated(100) + QString("</a>").repeated(100) + "</list>"
                                   << false << QStringList();
}

void TestTaskList::reads() {
  QFETCH(QString, text);
  QFETCH(bool, parsed);
  QFETCH(QStringList, elements);
  const TaskListRead r = readTaskList(text);
  QCOMPARE(r.parsed, parsed);
  QStringList got;
  // Trimming drops the trailing blank that an element with no attributes would leave, so such an
  // element compares as its bare tag.
  for (const taskItem& item : r.items) got << (item.tag + " " + attrs(item)).trimmed();
  QCOMPARE(got, elements);
}

void TestTaskList::writesTheExactForm() {
  // An empty list is exactly the 13 bytes "<list></list>", with no declaration and no whitespace.
  QCOMPARE(writeTaskList({}), QByteArray("<list></list>"));
  // An item built by hand with only dno is written with only dno; nothing is filled in for it.
  taskItem odd;
  odd.attributes = {{"dno", "C"}};
  // Attributes set on an element that lacked them go to their places: the four in their order,
  // the others after them.
  taskItem completed;
  completed.attributes = {{"note", "n"}, {"real", "True"}, {"dno", "D"}, {"aa", "a"}, {"uped", "True"}};
  // Non-ASCII names are written as raw UTF-8 bytes, not as character references.
  const QByteArray bytes = writeTaskList({newTaskItem("Summer", "A123"), newTaskItem("旅行", "B1"), odd, completed});
  QCOMPARE(bytes, QByteArray("<list><l dno=\"Summer\" wdno=\"A123\" uped=\"False\" real=\"False\"/>"
                             "<l dno=\"") + QString("旅行").toUtf8() +
                      "\" wdno=\"B1\" uped=\"False\" real=\"False\"/><l dno=\"C\"/>"
                      "<l dno=\"D\" uped=\"True\" real=\"True\" aa=\"a\" note=\"n\"/></list>");
}

void TestTaskList::listNeverOutgrowsWhatStartUpReads() {
  // One element padded so that the list is exactly as long as start-up reads, less room.
  const auto padded = [](qsizetype listBytes) {
    taskItem item = newTaskItem("Pad", "P1");
    // sizeof counts the string's terminating null, hence the minus one: the 8 bytes of an empty
    // note attribute. The note then gets listBytes less bare x's, so padded(1000) writes exactly
    // 1000 bytes.
    const qsizetype bare = writeTaskList({item}).size() + qsizetype(sizeof(" note=\"\"") - 1);
    item.set("note", QString(listBytes - bare, 'x'));
    return QList<taskItem>{item};
  };
  QCOMPARE(writeTaskList(padded(1000)).size(), 1000);
  const taskItem next = newTaskItem("Next", "N1");
  // The bytes one element adds: a one-element list less the 13 bytes of the empty list.
  const qsizetype element = writeTaskList({next}).size() - writeTaskList({}).size();
  // The limit is inclusive: a list that reaches kMaxTaskListChars exactly with the next element
  // has room for it, and one byte more does not.
  QVERIFY(hasRoomFor(padded(kMaxTaskListChars - element), next));
  QVERIFY(!hasRoomFor(padded(kMaxTaskListChars - element + 1), next));

  QTemporaryDir dir;
  const QString path = dir.filePath("set.xml");
  QVERIFY(saveTaskList(path, {next}));
  // A save over the limit fails and leaves the file as the earlier save wrote it, as the next line
  // checks.
  QVERIFY(!saveTaskList(path, padded(kMaxTaskListChars + 1)));
  QCOMPARE(readAll(path), writeTaskList({next}));
  QVERIFY(saveTaskList(path, padded(kMaxTaskListChars)));
  QFile file(path);
  QVERIFY(file.open(QIODevice::ReadOnly));
  const TaskListRead back = readTaskList(QString::fromUtf8(file.readAll()));
  QVERIFY(back.parsed);
  QCOMPARE(back.items.size(), 1);
}

void TestTaskList::roundTripsOddValues() {
  // Values a hand-edited file may hold come back as they were.
  const QString value = "a&b<c>\"d\" 'e'\tf\ng\rh";
  taskItem item = newTaskItem(value, "x");
  item.set("uped", "True");
  item.set("note", "kept");
  const TaskListRead r = readTaskList(QString::fromUtf8(writeTaskList({item})));
  QVERIFY(r.parsed);
  QCOMPARE(r.items.size(), 1);
  QCOMPARE(r.items[0].value("dno"), value);
  // Comparing the attributes also shows the note survives and the order is the same after the
  // round trip.
  QCOMPARE(attrs(r.items[0]), attrs(item));
}

void TestTaskList::restores_data() {
  QTest::addColumn<QString>("element");
  QTest::addColumn<QString>("dno");
  QTest::addColumn<QString>("wdno");
  QTest::addColumn<bool>("uped");
  QTest::addColumn<bool>("real");
  QTest::newRow("new") << "<l dno=\"A\" wdno=\"1\" uped=\"False\" real=\"False\"/>" << "A" << "1" << false << false;
  QTest::newRow("sent") << "<l dno=\"A\" wdno=\"1\" uped=\"True\" real=\"False\"/>" << "A" << "1" << true << false;
  QTest::newRow("confirmed") << "<l dno=\"A\" wdno=\"1\" uped=\"True\" real=\"True\"/>" << "A" << "1" << true << true;
  // Both flags take True or False in any letter case, or a number: nonzero counts as true, so -1,
  // " +.5e1 " (5) and "0.0" give true, true and false.
  QTest::newRow("any letter case") << "<l dno=\"A\" wdno=\"1\" uped=\"tRUE\" real=\"FALSE\"/>" << "A" << "1" << true << false;
  QTest::newRow("numbers") << "<l dno=\"A\" wdno=\"1\" uped=\"-1\" real=\"0\"/>" << "A" << "1" << true << false;
  // Text that is neither a truth word nor a number clears both flags, even when the other flag is
  // a valid True.
  QTest::newRow("another text") << "<l dno=\"A\" wdno=\"1\" uped=\"yes\" real=\"True\"/>" << "A" << "1" << false << false;
  QTest::newRow("decimal forms") << "<l dno=\"A\" wdno=\"1\" uped=\" +.5e1 \" real=\"0.0\"/>" << "A" << "1" << true << false;
  QTest::newRow("nan is no number") << "<l dno=\"A\" wdno=\"1\" uped=\"nan\" real=\"True\"/>" << "A" << "1" << false << false;
  QTest::newRow("inf is no number") << "<l dno=\"A\" wdno=\"1\" uped=\"True\" real=\"-inf\"/>" << "A" << "1" << false << false;
  QTest::newRow("empty truth") << "<l dno=\"A\" wdno=\"1\" uped=\"True\" real=\"\"/>" << "A" << "1" << false << false;
  QTest::newRow("no real") << "<l dno=\"A\" wdno=\"1\" uped=\"True\"/>" << "A" << "1" << false << false;
  QTest::newRow("no names") << "<l uped=\"True\" real=\"True\"/>" << "" << "" << false << false;
  // Names no hand-over could bring: shown as unfinished, with the names as they stand.
  QTest::newRow("name leaving MyDesign") << "<l dno=\"../../x\" wdno=\"1\" uped=\"True\" real=\"False\"/>"
                                         << "../../x" << "1" << false << false;
  // The character references decode to CR LF in the id, which makes it an id no hand-over could
  // bring.
  QTest::newRow("id with a line end") << "<l dno=\"A\" wdno=\"1&#13;&#10;\" uped=\"True\" real=\"True\"/>"
                                      << "A" << "1\r\n" << false << false;
  QTest::newRow("id with a blank") << "<l dno=\"A\" wdno=\"1 2\" uped=\"True\" real=\"True\"/>" << "A" << "1 2"
                                   << false << false;
  // A 256-byte name clears both flags even though the element says True.
  QTest::newRow("name of 256 bytes") << element(QString(256, 'n'), "1") << QString(256, 'n') << "1" << false << false;
  QTest::newRow("id of 65 characters") << element("A", QString(65, 'i')) << "A" << QString(65, 'i') << false << false;
  // 85 three-byte characters make 255 bytes of UTF-8. With a 64-character id, both limits are
  // inclusive, so the confirmed state is kept.
  QTest::newRow("longest names") << element(QString(85, QChar(0x65C5)), QString(64, 'i')) << QString(85, QChar(0x65C5))
                                 << QString(64, 'i') << true << true;
}

void TestTaskList::restores() {
  QFETCH(QString, element);
  QFETCH(QString, dno);
  QFETCH(QString, wdno);
  QFETCH(bool, uped);
  QFETCH(bool, real);
  // The element is wrapped in the list root, since the reader rejects any other root.
  const TaskListRead r = readTaskList("<list>" + element + "</list>");
  QCOMPARE(r.items.size(), 1);
  const RestoredTask t = restoredTask(r.items[0]);
  QCOMPARE(t.dNO, dno);
  QCOMPARE(t.wDNO, wdno);
  QCOMPARE(t.uped, uped);
  QCOMPARE(t.real, real);
}

void TestTaskList::handover_data() {
  QTest::addColumn<QString>("text");
  QTest::addColumn<QString>("dno");  // empty: no task
  QTest::addColumn<QString>("wdno");
  // The text must start with the exact marker "upload@@", then the name and the id, separated by
  // semicolons.
  QTest::newRow("a task") << "upload@@;Summer;A123" << "Summer" << "A123";
  QTest::newRow("fourth field ignored") << "upload@@;Summer;A123;x" << "Summer" << "A123";
  QTest::newRow("name with blanks and dots") << "upload@@;My book..v2;D17" << "My book..v2" << "D17";
  QTest::newRow("Chinese name") << "upload@@;旅行相册;D1" << "旅行相册" << "D1";
  QTest::newRow("two fields") << "upload@@;Summer" << "" << "";
  QTest::newRow("marker alone") << "upload@@" << "" << "";
  QTest::newRow("marker letter case") << "Upload@@;Summer;A123" << "" << "";
  QTest::newRow("other text") << "hello;world;again" << "" << "";
  QTest::newRow("empty") << "" << "" << "";
  QTest::newRow("empty name") << "upload@@;;A123" << "" << "";
  QTest::newRow("name is ..") << "upload@@;..;A123" << "" << "";
  QTest::newRow("name is .") << "upload@@;.;A123" << "" << "";
  QTest::newRow("name with slash") << "upload@@;../../etc;A123" << "" << "";
  QTest::newRow("name with backslash") << "upload@@;a\\b;A123" << "" << "";
  QTest::newRow("name with line end") << "upload@@;a\nb;A123" << "" << "";
  // U+FFFF is not a character XML may hold, so such a name could never be saved in the list.
  QTest::newRow("name XML cannot hold") << QString("upload@@;a") + QChar(0xFFFF) + ";A123" << "" << "";
  QTest::newRow("empty id") << "upload@@;Summer;" << "" << "";
  QTest::newRow("id with blank") << "upload@@;Summer;A1 23" << "" << "";
  // Any line end in the id is refused, so the id can never carry a second line of text into an FTP
  // command.
  QTest::newRow("id with FTP command") << "upload@@;Summer;A1\r\nDELE x" << "" << "";
  QTest::newRow("id with slash") << "upload@@;Summer;../A1" << "" << "";
  QTest::newRow("id with backslash") << "upload@@;Summer;A\\1" << "" << "";
  QTest::newRow("id ending in a line end") << "upload@@;Summer;A123\n" << "" << "";
  // A name names a folder: 255 bytes of UTF-8 at most. An id has 64 characters at most.
  const QString chinese85(85, QChar(0x65C5));  // three bytes each
  QTest::newRow("name of 255 bytes") << "upload@@;" + chinese85 + ";D1" << chinese85 << "D1";
  QTest::newRow("name of 256 bytes") << "upload@@;" + chinese85 + "a;D1" << "" << "";
  // 17 << 20 makes 17,825,792 characters, far beyond the 255-byte name limit.
  QTest::newRow("name of 17 MiB") << "upload@@;" + QString(17 << 20, 'n') + ";B1" << "" << "";
  // One character that takes two UTF-16 units: 63 letters plus this pair make 64 characters in 65
  // units, which is accepted, so the id limit counts characters, not units.
  const QString pair = QString::fromUcs4(U"\U0001F600");
  QTest::newRow("id of 64 characters") << "upload@@;Summer;" + QString(64, 'i') << "Summer" << QString(64, 'i');
  QTest::newRow("id of 64 characters, one a pair") << "upload@@;Summer;" + QString(63, 'i') + pair << "Summer"
                                                   << QString(63, 'i') + pair;
  QTest::newRow("id of 65 characters") << "upload@@;Summer;" + QString(65, 'i') << "" << "";
  QTest::newRow("id of 65 characters, then a field") << "upload@@;Summer;" + QString(65, 'i') + ";x" << "" << "";
  QTest::newRow("id of 129 units") << "upload@@;Summer;" + QString(129, 'i') << "" << "";
  // A million-semicolon tail after the id is ignored, so the split has to stay usable on very long
  // text.
  QTest::newRow("a long fourth field is still ignored") << "upload@@;Summer;A123;" + QString(1 << 20, ';') << "Summer"
                                                        << "A123";
  QTest::newRow("a long text of fields") << "x" + QString(1 << 20, ';') << "" << "";
}

void TestTaskList::handover() {
  QFETCH(QString, text);
  QFETCH(QString, dno);
  QFETCH(QString, wdno);
  const std::optional<upHandover> h = parseHandover(text);
  // A row with an empty expected name means no task at all.
  QCOMPARE(h.has_value(), !dno.isEmpty());
  if (h) {
    QCOMPARE(h->dNO, dno);
    QCOMPARE(h->wDNO, wdno);
  }
}

void TestTaskList::killedSaveLeavesWholeList() {
  QTemporaryDir dir;
  const QString path = dir.filePath("set.xml");
  int longest = 0;
  // Each round starts this same test program as a child; main sees the environment variable and
  // runs saveForever instead of the tests.
  for (int round = 0; round < 25; ++round) {
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("TASKLIST_SAVE_FOREVER", path);
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {});
    QVERIFY(child.waitForStarted());
    // Killed while it saves: once its first list has landed (a slow start, as under the
    // sanitizers, must not let every kill come before any save), at a random moment after.
    QDeadlineTimer started(10000);
    while (!QFile::exists(path) && !started.hasExpired()) QThread::msleep(1);
    // A random wait of 0 to 59 ms after the first save lands, so the kills fall at different
    // points of later saves.
    QTest::qSleep(QRandomGenerator::global()->bounded(60));
    ::kill(pid_t(child.processId()), SIGKILL);
    QVERIFY(child.waitForFinished(5000));
    QFile f(path);
    if (!f.exists()) continue;  // killed before its first save
    QVERIFY(f.open(QIODevice::ReadOnly));
    const TaskListRead r = readTaskList(QString::fromUtf8(f.readAll()));
    QVERIFY2(r.parsed, qPrintable("round " + QString::number(round)));
    for (int i = 0; i < r.items.size(); ++i) QCOMPARE(r.items[i].value("wdno"), "D" + QString::number(i));
    longest = std::max(longest, int(r.items.size()));
    f.close();
    // Removing the file makes the next round wait for its own child's first save.
    QFile::remove(path);
  }
  // At least one round must have read back a non-empty list.
  QVERIFY(longest > 0);  // the kills did come during the saves
}

// The uploader goes on after a save that failed, with nothing shown: the log says what and why.
void TestTaskList::failedSaveIsLogged() {
  QTemporaryDir dir;
  // The folder "no folder" does not exist, so the save cannot create its file.
  const QString path = dir.filePath("no folder/set.xml");
  // QTest fails the test if this warning, with the path and a non-blank reason, is never emitted.
  QTest::ignoreMessage(QtWarningMsg,
                       QRegularExpression("^task list " + QRegularExpression::escape(path) + " not saved: \\S"));
  QVERIFY(!saveTaskList(path, {newTaskItem("A", "A1")}));
}

int main(int argc, char** argv) {
  // The variable is checked before any QCoreApplication exists, so the child only saves and never
  // enters the test harness.
  const QString target = qEnvironmentVariable("TASKLIST_SAVE_FOREVER");
  if (!target.isEmpty()) return saveForever(target);
  QCoreApplication app(argc, argv);
  TestTaskList t;
  return QTest::qExec(&t, argc, argv);
}

#include "tst_taskList.moc"
