// The workspace with the real editor movie, driven as a person drives it: a frame filled and
// uploaded without saving first is in the design package afterwards, so reopening the design
// shows it; the upload button pressed twice uploads once.
#include "DesignPackage.h"
#include "FakePlatform.h"
#include "FileFixture.h"
#include "Form.h"
#include "Forms.h"
#include "HttpRecorder.h"
#include "ICO.h"
#include "ImageFixture.h"
#include "LogIN.h"
#include "MovieFixture.h"
#include "MoviePlayer.h"
#include "Paths.h"
#include "WelCome.h"
#include "YieldFixture.h"
#include "ZipReader.h"
#include "buy.h"
#include "frmMain.h"
#include "mainModule.h"

#include <QApplication>
#include <QDomDocument>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QWebEnginePage>
#include <QWebEngineView>

namespace {
const QString kDesign = QStringLiteral(
    "<design><attributes><name>T1</name><dpi>300</dpi></attributes>"
    "<page><template><title>P1</title>"
    "<image><fro></fro><x>0</x><y>0</y><w>144</w><h>108</h><src></src></image>"
    "</template></page></design>");

// A design of two pages whose eight frames all show the design's picture big.jpg, each
// 72 x 48 points at 300 dpi: every one is made anew, smaller, for the print.
QString filledDesign(const QString& name) {
  const QString frame = "<image><fro>l</fro><x>0</x><y>0</y><w>72</w><h>48</h><src>MyDesign\\" + name +
                        "\\Images\\big.jpg</src></image>";
  const QString page = "<page><template><title>P</title>" + frame.repeated(4) + "</template></page>";
  return "<design><attributes><name>T1</name><dpi>300</dpi></attributes>" + page.repeated(2) + "</design>";
}

// The design XML in a design package, as the editor reads it back.
QString packagedDesign(const QString& package) {
  const QByteArray bytes = readZipMember(package, "index.DPT");
  if (!bytes.startsWith("\xFF\xFE")) return QString();
  return QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData() + 2), (bytes.size() - 2) / 2);
}
}  // namespace

class EditorMovieTest : public QObject {
  Q_OBJECT

  QTemporaryDir dir_;
  std::unique_ptr<FakePlatform> fp_;
  HttpRecorder server_;

  QVariant script(const QString& code) const {
    return runScript(static_cast<MoviePlayer*>(Forms::workspace().WorkArea)->view()->page(), code);
  }

  // A new design folder with its first package, made from xml; its pictures are for the caller.
  void newDesign(const QString& name, const QString& xml) {
    g.designName = name;
    g.designPath = g.myDesignPath + "/" + name;
    QVERIFY(QDir().mkpath(g.designPath + "/Images"));
    writeIndex(g.designPath, xml);
    QVERIFY(DesignPackage::buildDfile());
  }

  // Opens the workspace on the current design and waits until the editor shows it.
  frmMain& openWorkspace() {
    Forms::showWorkspace();
    [&] {
      QTRY_COMPARE_WITH_TIMEOUT(script("!!document.getElementById('upload') && !document.getElementById('upload').disabled"),
                                QVariant(true), 30000);
    }();
    return Forms::workspace();
  }

private Q_SLOTS:
  void initTestCase() {
    Form::setQuitWhenLastUnloaded(false);
    QVERIFY(dir_.isValid());
    for (const char* movie : {"waiting.ctr", "Progress.ctr"})
      QVERIFY(QFile::copy(QString(QUORVEL_PROGRAM_DIR) + "/" + movie, dir_.filePath(movie)));
    fp_ = std::make_unique<FakePlatform>();
    useRealMovies(*fp_);
    Paths::setProgramFolder(dir_.path());
    setCommand(QString());
    InitGlobals();
    QVERIFY(server_.port());
    g.serverURL = server_.url();
  }

  void init() {
    g.isLogin = true;
    server_.replyBody = "<reply flag=\"ok\" did=\"D1\"/>";
    server_.delayMs = 0;
    fp_->msgBox.shown.clear();
    fp_->clipboard.log.clear();
    fp_->process.started.clear();
  }

  void cleanup() {
    Forms::buySlot().reset();
    Forms::logINSlot().reset();
    Forms::workspaceSlot().reset();
  }

  void cleanupTestCase() {
    Forms::buySlot().reset();
    Forms::workspaceSlot().reset();
    Forms::welcomeSlot().reset();
    Forms::icoSlot().reset();
    fp_.reset();
  }

  void uploadWithoutSavingKeepsTheEdit() {
    newDesign("D", kDesign);
    QVERIFY(writeJpeg(g.designPath + "/Images/a.jpg", 400, 300));
    QVERIFY(packagedDesign(g.designPath + "/D.DPT").contains("<src></src>"));
    Forms::showWorkspace();
    QTRY_COMPARE_WITH_TIMEOUT(script("!!document.getElementById('upload') && !document.getElementById('upload').disabled &&"
                                     " document.querySelectorAll('.pic').length +"
                                     " document.querySelectorAll('.frame.user').length"),
                              QVariant(2), 30000);
    // Pick the picture, put it into the frame, and upload at once.
    script("document.querySelector('.pic').click(); document.querySelector('.frame.user').click();");
    QTRY_COMPARE_WITH_TIMEOUT(g.designState, QString("editing"), 10000);
    script("document.getElementById('upload').click();");
    QTRY_VERIFY_WITH_TIMEOUT(Forms::buySlot().isLoaded(), 30000);

    QDomDocument saved;
    QVERIFY(saved.setContent(packagedDesign(g.designPath + "/D.DPT")));
    const QDomElement frame = saved.documentElement().firstChildElement("page").firstChildElement("template")
                                  .firstChildElement("image");
    QCOMPARE(frame.firstChildElement("src").text(), QString("MyDesign\\D\\Images\\a.jpg"));
    QCOMPARE(frame.firstChildElement("fro").text(), QString("l"));
    QCOMPARE(g.designState, QString());
    for (const MessageRecord& m : fp_->msgBox.shown) QVERIFY2(false, qPrintable(m.title + ": " + m.text));
    QCOMPARE(fp_->clipboard.log.last(), QString("set:upload@@;D;D1"));
  }

  // The upload button pressed again while the first press's upload waits: both presses in a
  // row, or the second while the first waits for the login, for its pictures or for the shop's
  // answer to its order. The second is ignored: one package, one order, one hand-over, no
  // message, and the workspace closes and goes as after one press.
  void uploadPressedTwice_data() {
    QTest::addColumn<QString>("wait");
    QTest::newRow("back to back") << "";
    QTest::newRow("at the login") << "login";
    QTest::newRow("at the pictures") << "pictures";
    QTest::newRow("at the order") << "order";
  }
  void uploadPressedTwice() {
    QFETCH(QString, wait);
    const QString name = "U" + QString::number(++designs_);
    newDesign(name, filledDesign(name));
    QVERIFY(writeJpeg(g.designPath + "/Images/big.jpg", 4000, 3000));
    const QString upFile = g.designPath + "/UpLoad/" + name + ".TMP";
    g.isLogin = wait != "login";
    if (wait == "order") server_.delayMs = 1500;
    const qsizetype orders = server_.requests.size();
    QPointer<frmMain> w(&openWorkspace());

    int presses = 0;
    QObject watching;
    connect(w->WorkArea, &FlashPlayer::flashCall, &watching, [&](const QString& request) {
      if (request.startsWith("<invoke name=\"upDesign\"")) ++presses;
    });
    // Where the first press's upload is when the second comes: a wait runs an event loop of its
    // own, the walk over the pictures only lets events run.
    const std::function<bool()> atWait = [&] {
      if (wait == "login") return Forms::logINSlot().isLoaded();
      if (wait == "pictures")
        return w->WorkArea->isHidden() && QThread::currentThread()->loopLevel() > 0 && !QFile::exists(upFile);
      return server_.requests.size() > orders;
    };
    bool pressedAgain = false;
    if (!wait.isEmpty())
      eachYield(&watching, [&] {
        if (!atWait()) return false;
        script("document.getElementById('upload').click()");
        // Counted once handled; the first press's upload is still on the stack below.
        pressedAgain = QTest::qWaitFor([&] { return presses == 1; }, 10000);
        if (wait == "login") {
          g.isLogin = true;
          Forms::logINSlot().unload();
        }
        return true;
      });
    script(QString("document.getElementById('upload').click();").repeated(wait.isEmpty() ? 2 : 1));

    QTRY_VERIFY_WITH_TIMEOUT(Forms::buySlot().isLoaded(), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(!w, 10000);
    QCOMPARE(presses, 2);
    QVERIFY(wait.isEmpty() || pressedAgain);
    for (const MessageRecord& m : fp_->msgBox.shown) QVERIFY2(false, qPrintable(m.title + ": " + m.text));
    QCOMPARE(server_.requests.size() - orders, 1);
    QCOMPARE(fp_->clipboard.log, QStringList({"clear", "set:upload@@;" + name + ";D1"}));
    QCOMPARE(fp_->process.started.size(), 1);
    QStringList members;
    for (int i = 0; i < 8; ++i) members << QString::number(i);
    QCOMPARE(readZipWithPython(upFile).names(), members << "Index.DPT");
  }

private:
  int designs_ = 0;
};

int main(int argc, char** argv) {
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication app(argc, argv);
  EditorMovieTest t;
  return QTest::qExec(&t, argc, argv);
}
#include "tst_EditorMovie.moc"
