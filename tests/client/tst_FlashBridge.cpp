// The texts exchanged with movies: calls built byte for byte, requests read for name and first argument.
#include "FlashBridge.h"
#include "Invoke.h"

#include <QtTest>

// Checks BuildCall against exact expected texts, and ReadRequest on valid, malformed, deeply
// nested and over-long requests.
class TestFlashBridge : public QObject {
  Q_OBJECT
private Q_SLOTS:
  void buildCall_data() {
    QTest::addColumn<QString>("function");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("expected");
    // The two spaces before returntype belong to the expected text, since calls are compared byte
    // for byte.
    QTest::newRow("checkPage true") << "checkPage" << QStringList{"true"}
        << R"(<invoke name="checkPage"  returntype="xml"><arguments><string>true</string></arguments></invoke>)";
    QTest::newRow("two arguments") << "setvar" << QStringList{"ABC", "http://h"}
        << R"(<invoke name="setvar"  returntype="xml"><arguments><string>ABC</string><string>http://h</string></arguments></invoke>)";
    QTest::newRow("empty argument") << "dList" << QStringList{""}
        << R"(<invoke name="dList"  returntype="xml"><arguments><string></string></arguments></invoke>)";
    // Markup in an argument is expected inside the string element as it stands, not escaped.
    QTest::newRow("markup argument") << "loadMain" << QStringList{"a", "<lst><template>x</template></lst>"}
        << R"(<invoke name="loadMain"  returntype="xml"><arguments><string>a</string><string><lst><template>x</template></lst></string></arguments></invoke>)";
  }
  void buildCall() {
    QFETCH(QString, function);
    QFETCH(QStringList, args);
    QFETCH(QString, expected);
    // Comparing UTF-8 bytes makes any difference a failure, whitespace included.
    QCOMPARE(BuildCall(function, args).toUtf8(), expected.toUtf8());
  }

  void readRequest_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("argument");
    QTest::newRow("one argument") << R"(<invoke name="open" returntype="xml"><arguments><string>trip</string></arguments></invoke>)"
                                  << true << "open" << "trip";
    // Only the first argument is returned; later ones are ignored.
    QTest::newRow("two arguments: first only") << R"(<invoke name="new" returntype="xml"><arguments><string>a</string><string>b</string></arguments></invoke>)"
                                               << true << "new" << "a";
    // A number element yields its text just as a string element does.
    QTest::newRow("number element") << R"(<invoke name="x" returntype="xml"><arguments><number>42</number></arguments></invoke>)"
                                    << true << "x" << "42";
    // Entities in the argument come back decoded.
    QTest::newRow("escaped text") << R"(<invoke name="open" returntype="xml"><arguments><string>a &amp; &lt;b&gt;</string></arguments></invoke>)"
                                  << true << "open" << "a & <b>";
    QTest::newRow("empty argument") << R"(<invoke name="open" returntype="xml"><arguments><string></string></arguments></invoke>)"
                                    << true << "open" << "";
    QTest::newRow("not well-formed") << R"(<invoke name="open"><arguments><string>x</arguments>)" << false << "" << "";
    QTest::newRow("no name") << R"(<invoke returntype="xml"><arguments><string>x</string></arguments></invoke>)" << false << "" << "";
    // A request needs both a name attribute and at least one argument to be read.
    QTest::newRow("no argument") << R"(<invoke name="open" returntype="xml"><arguments></arguments></invoke>)" << false << "" << "";
    QTest::newRow("empty text") << "" << false << "" << "";
    // Builds n opening a elements followed by n closing ones, e.g. n = 2 gives <a><a></a></a>.
    const auto nested = [](int n) { return QString("<a>").repeated(n) + QString("</a>").repeated(n); };
    const QString head = R"(<invoke name="x" returntype="xml"><arguments><string>)";
    const QString tail = "</string></arguments></invoke>";
    // invoke, arguments and string make three levels, so 61 nested a elements reach 64 and are
    // accepted, while 62 reach 65 and are refused.
    QTest::newRow("nested 64 deep") << head + "t" + nested(61) + tail << true << "x" << "t";
    QTest::newRow("nested 65 deep") << head + "t" + nested(62) + tail << false << "" << "";
    // The characters left for the argument when the whole request is exactly Invoke::maxChars
    // long; one character more is refused.
    const qsizetype room = Invoke::maxChars - head.size() - tail.size();
    QTest::newRow("longest request") << head + QString(room, 'b') + tail << true << "x" << QString(room, 'b');
    QTest::newRow("request too long") << head + QString(room + 1, 'b') + tail << false << "" << "";
  }
  void readRequest() {
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QFETCH(QString, name);
    QFETCH(QString, argument);
    // Sentinels only; when reading fails, name and argument are not checked.
    QString n = "unchanged", a = "unchanged";
    QCOMPARE(ReadRequest(text, n, a), ok);
    if (ok) {
      QCOMPARE(n, name);
      QCOMPARE(a, argument);
    }
  }
};

QTEST_GUILESS_MAIN(TestFlashBridge)
#include "tst_FlashBridge.moc"
