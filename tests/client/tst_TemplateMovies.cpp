// The downloader and new-design movies in real movie players, with the template browser, against
// a loopback server that serves a template as the shop does: the files arrive byte for byte,
// files already stored are not fetched again, and the new-design movie creates the design.
#include "FileFixture.h"
#include "FakePlatform.h"
#include "Forms.h"
#include "ICO.h"
#include "LoopbackHttpServer.h"
#include "MovieFixture.h"
#include "MoviePlayer.h"
#include "Paths.h"
#include "Template.h"
#include "WelCome.h"
#include "mainModule.h"

#include <QApplication>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineView>

namespace {
// The template number used in every served path and stored file name; DownList.Lst records it in
// lower case followed by "/book".
const char* kNo = "0123456789ABCDEF0123456789ABCDEF";
}  // namespace

// The test slots run in declared order and share one Template window: the download stores the
// files, the second run finds them stored, and the new-design movie uses what they left; only
// cancelButtonGoesBack starts a fresh window.
class TemplateMoviesTest : public QObject {
  Q_OBJECT

  QTemporaryDir dir_;
  LoopbackHttpServer server_;
  std::unique_ptr<FakePlatform> fp_;
  QByteArray package_, picture_;

  QString at(const QString& rel) const { return dir_.path() + "/" + rel; }
  // The static_cast assumes the template window is loaded and has a child player with this name;
  // otherwise get() or findChild gives nothing to dereference.
  QWebEnginePage* page(const QString& player) const {
    return static_cast<MoviePlayer*>(Forms::templateSlot().get()->findChild<FlashPlayer*>(player))->view()->page();
  }
  // Counts only requests under /templates/, so other requests the movies make do not change the
  // expected counts.
  QStringList templateRequests() const { return server_.requested.filter("/templates/"); }
  QVariant script(const QString& player, const QString& code) const { return runScript(page(player), code); }

private Q_SLOTS:
  void initTestCase() {
    Form::setQuitWhenLastUnloaded(false);
    QVERIFY(dir_.isValid());
    // The movies are copied into the temporary folder because setProgramFolder points the program
    // there, and the players load them from it.
    for (const char* movie : {"Downloader.ctr", "NewDesign.ctr"})
      QVERIFY(QFile::copy(QString(QUORVEL_PROGRAM_DIR) + "/" + movie, at(movie)));
    // A fixed seed gives the same package bytes on every run, so a failure can be repeated.
    QRandomGenerator rng(11);
    package_.resize(1500 * 1000 + 1);  // many chunks, the last one short
    for (char& c : package_) c = char(rng.bounded(256));
    picture_ = QByteArray("\xFF\xD8\xFF\xE0 not much of a picture \xFF\xD9", 27);
    const QString base = QString("/templates/") + kNo + "/";
    // The list's first line names the book and each later line names one file; the .DPT is stored
    // in Template, and the other files in Template/Pages.
    server_.setFile(base + "files.txt", QByteArray("book\n") + kNo + ".DPT\n" + kNo + "_1.jpg\nempty.txt\n", "text/plain");
    server_.setFile(base + kNo + ".DPT", package_);
    server_.setFile(base + kNo + "_1.jpg", picture_, "image/jpeg");
    // A zero-length file checks that an empty download still leaves a stored file.
    server_.setFile(base + "empty.txt", QByteArray());
    QVERIFY(server_.start());

    fp_ = std::make_unique<FakePlatform>();
    useRealMovies(*fp_);
    // The program folder is set before InitGlobals, which derives the Template and MyDesign paths
    // from it.
    Paths::setProgramFolder(dir_.path());
    InitGlobals();
    // Set after InitGlobals, which assigns siteURL itself, so that every download goes to the
    // loopback server.
    g.siteURL = server_.root();
  }

  // The windows are reset before the fake platform so that none outlives it.
  void cleanupTestCase() {
    Forms::templateSlot().reset();
    Forms::welcomeSlot().reset();
    Forms::icoSlot().reset();
    fp_.reset();
  }

  void downloadStoresEveryFile() {
    g.templateNO = kNo;
    Forms::showTemplateBrowser();
    Forms::startTemplateDownload();
    Template& t = *Forms::templateSlot().get();
    // The new-design control reappearing marks the end of the download; a 1,500,001-byte package
    // may need most of the 60 s.
    QTRY_VERIFY_WITH_TIMEOUT(!t.newDesign->isHidden(), 60000);
    QCOMPARE(readAll(at(QString("Template/") + kNo + ".DPT")).size(), package_.size());
    QVERIFY(readAll(at(QString("Template/") + kNo + ".DPT")) == package_);
    QCOMPARE(readAll(at(QString("Template/Pages/") + kNo + "_1.jpg")), picture_);
    QCOMPARE(readAll(at("Template/Pages/empty.txt")), QByteArray());
    QCOMPARE(readAll(at("DownList.Lst")), QString(kNo).toLower().toLatin1() + "/book\r\n");
    // Four requests: files.txt and one for each of the three listed files.
    QCOMPARE(templateRequests().size(), 4);
    // Done: a strip that leaves the page free and offers no cancel button any more.
    QVERIFY(!t.download->geometry().intersects(t.Picture1->geometry()));
    QTRY_COMPARE_WITH_TIMEOUT(script("download", "getComputedStyle(document.getElementById('cancel')).display"),
                              QVariant("none"), 10000);
    QCOMPARE(script("download", "document.getElementById('title').textContent"), QVariant(QString::fromUtf8("模板下载完成")));
  }

  void storedFilesAreSkipped() {
    Template& t = *Forms::templateSlot().get();
    server_.requested.clear();
    // showTemplate hides the new-design control again, so its reappearance below can only come
    // from this second run.
    t.flashCmd("showTemplate", "");
    QVERIFY(t.newDesign->isHidden());
    t.startDownload();
    QTRY_VERIFY_WITH_TIMEOUT(!t.newDesign->isHidden(), 60000);
    QCOMPARE(templateRequests(), QStringList{QString("/templates/") + kNo + "/files.txt"});
    // The list is appended to, so the book line now appears twice.
    QCOMPARE(readAll(at("DownList.Lst")).count("/book\r\n"), 2);
  }

  void newDesignMovieCreatesDesign() {
    Template& t = *Forms::templateSlot().get();
    page("newDesign")->runJavaScript(
        "document.getElementById('name').value = ' Summer '; document.getElementById('ok').click();");
    QTRY_COMPARE_WITH_TIMEOUT(t.exitMode, ExitMode::Onward, 30000);
    QVERIFY(readAll(at("MyDesign/Summer/Summer.DPT")) == package_);
    QCOMPARE(readAll(at("Design.Lst")), QByteArray("Summer/") + kNo + "\r\n");
  }

  void cancelButtonGoesBack() {
    // A new window is needed because the earlier one has already finished its download and no
    // longer offers cancel.
    Forms::templateSlot().reset();
    Forms::showTemplateBrowser();
    Template& t = *Forms::templateSlot().get();
    server_.requested.clear();
    t.startDownload();
    // Waiting for a first request makes sure the click reaches a running download, not a movie
    // that is still loading.
    QTRY_VERIFY_WITH_TIMEOUT(!templateRequests().isEmpty(), 30000);  // the movie is running
    page("download")->runJavaScript("document.getElementById('cancel').click();");
    QTRY_COMPARE_WITH_TIMEOUT(t.exitMode, ExitMode::Onward, 30000);
    QVERIFY(t.isHidden());
    QVERIFY(Forms::welcome().isVisible());
    // The window is unloaded later, not inside the click, so the test polls for it.
    QTRY_VERIFY_WITH_TIMEOUT(!Forms::templateSlot().isLoaded(), 10000);
  }
};

int main(int argc, char** argv) {
  // Must be set before QApplication is constructed so that QtWebEngine can share GL contexts.
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication app(argc, argv);
  TemplateMoviesTest t;
  return QTest::qExec(&t, argc, argv);
}
#include "tst_TemplateMovies.moc"
