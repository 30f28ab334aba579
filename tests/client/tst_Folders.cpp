// Folder creation and tests, and the open-file dialog's buffer and its splitting.
#include "CheckDir.h"
#include "Cdir.h"
#include "FakePlatform.h"
#include "OpenFileBox.h"

#include <QtTest>

// Covers MakeDirs, DirExists, SplitSelection and OpenFileDlg against temporary folders and a fake
// file dialog.
class TestFolders : public QObject {
  Q_OBJECT
private Q_SLOTS:
  void makeDirs_data() {
    QTest::addColumn<QStringList>("existing");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QStringList>("expected");
    // Each missing level under an existing one is created, so Y and then Z appear.
    QTest::newRow("X exists: creates Y then Z") << QStringList{"X"} << "X/Y/Z" << QStringList{"X", "X/Y", "X/Y/Z"};
    QTest::newRow("trailing separator") << QStringList{"X"} << "X/Y/Z/" << QStringList{"X", "X/Y", "X/Y/Z"};
    // Backslashes count as separators: A\B makes A and then A/B.
    QTest::newRow("backslashes") << QStringList{} << "A\\B" << QStringList{"A", "A/B"};
    // A path that already exists still succeeds and adds nothing.
    QTest::newRow("all exist") << QStringList{"X", "X/Y"} << "X/Y" << QStringList{"X", "X/Y"};
  }
  void makeDirs() {
    QFETCH(QStringList, existing);
    QFETCH(QString, path);
    QFETCH(QStringList, expected);
    QTemporaryDir tmp;
    for (const QString& e : existing) QVERIFY(QDir(tmp.path()).mkpath(e));
    QVERIFY(MakeDirs(tmp.path() + "/" + path));
    QStringList found;
    // Every folder under tmp is collected as a relative path and sorted, so the order of the walk
    // does not matter.
    QDirIterator it(tmp.path(), QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) found << QDir(tmp.path()).relativeFilePath(it.next());
    found.sort();
    QCOMPARE(found, expected);
  }

  // A level that is a file, or a name longer than the file system takes: nothing is made, and
  // the caller hears of it.
  void makeDirsReportsAFailure_data() {
    QTest::addColumn<QString>("path");
    QTest::newRow("a file where a level goes") << "file/sub";
    QTest::newRow("the path is a file") << "file";
    // A single level of 256 characters.
    QTest::newRow("a name too long") << "ok/" + QString(256, 'n');
  }
  void makeDirsReportsAFailure() {
    QFETCH(QString, path);
    QTemporaryDir tmp;
    QFile f(tmp.path() + "/file");
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.close();
    QVERIFY(!MakeDirs(tmp.path() + "/" + path));
    // No folder may be left at the failing path.
    QVERIFY(!QFileInfo(tmp.path() + "/" + path).isDir());
  }

  void dirExists() {
    QTemporaryDir tmp;
    QDir(tmp.path()).mkpath("Folder");
    QFile f(tmp.path() + "/file.txt");
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.close();
    QVERIFY(DirExists(tmp.path() + "/Folder"));
    QVERIFY(DirExists(tmp.path() + "/FOLDER"));  // letter case aside
    QVERIFY(!DirExists(tmp.path() + "/file.txt"));
    QVERIFY(!DirExists(tmp.path() + "/missing"));
    // An empty path reports false.
    QVERIFY(!DirExists(QString()));
  }

  void splitSelection_data() {
    // Buffers follow the dialog's layout: the folder, NUL, each name followed by NUL, a second
    // NUL, then unused room, padded here with spaces.
    const QChar nul(0);
    const QString tail(40, ' ');
    QTest::addColumn<QString>("buffer");
    QTest::addColumn<int>("last");
    QTest::addColumn<QStringList>("files");
    // last is the index of the final file, so two files give 1.
    QTest::newRow("two files") << "/p" + QString(nul) + "a.jpg" + nul + "b.jpg" + nul + nul + tail << 1
                               << QStringList{"/p/a.jpg", "/p/b.jpg"};
    // With the root folder "/" the names are joined without a doubled separator.
    QTest::newRow("root folder, no doubled separator") << "/" + QString(nul) + "x.png" + nul + "y.png" + nul + nul + tail << 1
                                                        << QStringList{"/x.png", "/y.png"};
    // A single selection is one full path with no folder part, giving index 0.
    QTest::newRow("one file") << "/p/a.jpg" + QString(nul) + nul + tail << 0 << QStringList{"/p/a.jpg"};
    // A folder that already ends in a backslash is joined without adding another.
    QTest::newRow("backslash folder") << "C:\\p\\" + QString(nul) + "a.jpg" + nul + "b.jpg" + nul + nul + tail << 1
                                      << QStringList{"C:\\p\\a.jpg", "C:\\p\\b.jpg"};
  }
  void splitSelection() {
    QFETCH(QString, buffer);
    QFETCH(int, last);
    QFETCH(QStringList, files);
    // SplitSelection returns the last index and leaves the paths in OpenFileBox::SelectedFiles.
    QCOMPARE(int(SplitSelection(buffer)), last);
    QCOMPARE(OpenFileBox::SelectedFiles, files);
  }

  // The dialog's answer, turned into the buffer and split again, gives back the chosen files.
  void openFileDlgRoundTrip_data() {
    QTest::addColumn<QStringList>("chosen");
    QTest::addColumn<int>("maxLen");
    QTest::newRow("one") << QStringList{"/home/u/a.jpg"} << 1024;
    QTest::newRow("three") << QStringList{"/home/u/a.jpg", "/home/u/b c.png", "/home/u/图.bmp"} << 1024;
    // A maxLen of 10 is shorter than the answer, yet every file must still come back.
    QTest::newRow("longer than the buffer") << QStringList{"/home/u/aaaaaaaa.jpg", "/home/u/bbbbbbbb.jpg"} << 10;
  }
  void openFileDlgRoundTrip() {
    QFETCH(QStringList, chosen);
    QFETCH(int, maxLen);
    FakePlatform fp;
    fp.fileDialog.files = chosen;
    // The 1 asks for multiple selection, which the fake dialog records.
    const QString buffer = OpenFileDlg(nullptr, "t", "*.jpg;*.png", 1, maxLen);
    // The buffer is at least maxLen characters long, and longer when the answer needs more room.
    QVERIFY(buffer.size() >= maxLen);
    QCOMPARE(fp.fileDialog.multipleAsked.value(0), true);
    QCOMPARE(int(SplitSelection(buffer)), chosen.size() - 1);
    QCOMPARE(OpenFileBox::SelectedFiles, chosen);
  }

  void openFileDlgCancelledAndSingle() {
    FakePlatform fp;
    // With no files chosen the dialog gives an empty string; the 0 asks for a single file.
    QCOMPARE(OpenFileDlg(nullptr, "t", "*.jpg", 0, 256), QString());
    QCOMPARE(fp.fileDialog.multipleAsked.value(0), false);
  }
};

QTEST_GUILESS_MAIN(TestFolders)
#include "tst_Folders.moc"
