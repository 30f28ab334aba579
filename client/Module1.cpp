/*
 * Runs the update check at start. RequestVersion clears the local list and sends the request.
 * OnVersionData feeds each data event into the shared reply state, and once the reply turns
 * complete it runs the version test. That test reads the list, compares the release and local
 * version texts, and may start the updater and end the program. The path, reply and both version
 * texts are file-scope state shared by these steps and read back through the accessors.
 * FinishInstall uses the same updater launch to finish an interrupted installation.
 */
#include "Module1.h"

#include "ClientLog.h"
#include "MsgBox.h"
#include "Paths.h"
#include "Platform.h"
#include "Winsock.h"
#include "XmlDom.h"
#include "installRecord.h"
#include "mainModule.h"
#include "programFiles.h"

#include <QDomDocument>
#include <QFile>

namespace Module1 {

int connectLimit = 20;

namespace {
QString g_verPath;
socketGet::Reply g_reply;
QString g_serverVersion;
QString g_localVersion;

void versionTest() {
  QFile file(g_verPath);
  if (!file.open(QIODevice::ReadOnly)) {
    qCWarning(lcClient, "release list %s cannot be read: %s", qUtf8Printable(g_verPath),
              qUtf8Printable(file.errorString()));
    return;
  }
  QString server;
  // One byte beyond the limit is read, so an over-long list still looks too long to the bounded
  // load instead of being cut down to a prefix.
  if (!readReleaseList(file.read(releaseList::maxBytes + 1), server)) {
    qCWarning(lcClient, "release list %s names no release", qUtf8Printable(g_verPath));
    return;
  }
  g_serverVersion = server;
  g_localVersion = versionText();
  // Any difference leads to the question, not only a newer release: the texts are compared as
  // strings, so "3.5.15" and "3.5.9" simply differ.
  if (g_localVersion == g_serverVersion) return;
  const QString text = QString::fromUtf8("您当前使用的版本:") + g_localVersion + QString::fromUtf8("较最新版本") +
                       g_serverVersion + QString::fromUtf8("低，是否马上更新？");
  if (AskUpdate(text) != Msg::Yes) return;
  // The client ends so that the updater can replace its files, and ends as well when there is no
  // updater to start, once the user has been told why nothing is updated.
  startUpdater();
  platform().process->exitProgram(0);
}
}  // namespace

bool readReleaseList(const QByteArray& list, QString& version) {
  QDomDocument doc;
  if (!XmlDom::loadBounded(doc, list, releaseList::maxBytes)) return false;
  const QDomNode root = doc.firstChild();
  if (root.nodeName() != QLatin1String("ver")) return false;
  const QDomElement release = root.firstChild().toElement();
  // A list without a release version announces nothing to update to.
  if (release.isNull() || !release.hasAttribute("ver")) return false;
  version = release.attribute("ver");
  return true;
}

void RequestVersion(Winsock& socket) {
  g_verPath = Paths::join(Paths::programFolder(), releaseList::localFile);
  QFile::remove(Paths::resolveCase(g_verPath));
  g_reply.localFile = g_verPath;
  // g.siteURL is "http://" and the shop's web host; a time-out has closed the socket already.
  const QString address = g.siteURL + releaseList::shopFolder + "ver.xml";
  const socketGet::Result sent = socketGet::request(socket, address, g_reply, releaseList::maxBytes, connectLimit);
  if (sent != socketGet::Result::Sent)
    qCWarning(lcClient, "release list %s not asked for: %s", qUtf8Printable(address),
              sent == socketGet::Result::Refused ? "not an address that can be requested"
                                                 : "no connection to its server");
}

void OnVersionData(qint64 bytesTotal, Winsock& socket) {
  Q_UNUSED(bytesTotal);
  const socketGet::Status before = g_reply.status;
  const socketGet::Status now = socketGet::reply(socket, g_reply);
  // Comparing with the status before this event means a failure is logged once and the test runs
  // once, however many data events follow.
  if (now == socketGet::Status::Failed && before != now) {
    if (!g_reply.fileError.isEmpty())
      qCWarning(lcClient, "release list %s cannot be written: %s", qUtf8Printable(g_reply.localFile),
                qUtf8Printable(g_reply.fileError));
    else
      qCWarning(lcClient, "reply for %s is not a release list", qUtf8Printable(g_reply.address));
  }
  // The list is read once, after the data event that completes it.
  if (now == socketGet::Status::Complete && before != now) versionTest();
}

int AskUpdate(const QString& text) { return MsgBox(text, Msg::YesNo, QString::fromUtf8("程序更新")); }

bool startUpdater() {
  // A nonzero result means the process started; on zero the user is told why nothing happens, and
  // false is returned.
  if (platform().process->startDetached(
          Paths::resolveCase(Paths::join(Paths::programFolder(), programFiles::updater))) != 0)
    return true;
  MsgBox(QString::fromUtf8("无法启动更新程序，请重新安装客户端。"), Msg::OKOnly | Msg::Exclamation,
         QString::fromUtf8("程序更新"));
  return false;
}

// The updater is tried only when the install record names something pending, so an empty record
// returns false without any message.
bool FinishInstall() { return !installRecord::pending(Paths::programFolder()).isEmpty() && startUpdater(); }

QString verPath() { return g_verPath; }
QString serverVersion() { return g_serverVersion; }
// Read again on each call rather than taken from what the version test stored.
QString localVersion() { return versionText(); }
const socketGet::Reply& replyState() { return g_reply; }

}  // namespace Module1
