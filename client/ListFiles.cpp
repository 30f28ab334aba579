/*
 * Reads and appends the line lists of the program folder and builds from them the template list a
 * movie is given. readListFile and appendLine work in the locale's encoding. getTemplateList looks
 * up the current design's template in Design.Lst, finds that template's key in DownList.Lst, and
 * then collects the other downloaded templates that share the key.
 */
#include "ListFiles.h"

#include "ClientLog.h"
#include "Paths.h"
#include "mainModule.h"

#include <QFile>
#include <QRegularExpression>

QString listFile(const QString& name) { return Paths::resolveCase(Paths::join(Paths::programFolder(), name)); }

QStringList readListFile(const QString& path) {
  QFile f(Paths::resolveCase(path));
  if (!f.open(QIODevice::ReadOnly)) {
    // A list that is not there yet holds nothing.
    if (f.exists())
      qCWarning(lcClient, "list %s cannot be read: %s", qUtf8Printable(f.fileName()), qUtf8Printable(f.errorString()));
    return {};
  }
  // CR LF, CR or LF each end a line; dropping the empty last piece makes "a\r\nb\r\n" give two
  // lines rather than three.
  QStringList lines = QString::fromLocal8Bit(f.readAll()).split(QRegularExpression("\r\n|\r|\n"));
  if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
  return lines;
}

bool appendLine(const QString& path, const QString& line) {
  QFile f(path);
  bool ok = f.open(QIODevice::WriteOnly | QIODevice::Append);
  if (ok) {
    const QByteArray bytes = line.toLocal8Bit() + "\r\n";
    ok = f.write(bytes) == bytes.size();
    f.close();
    // An error that only shows once the file is closed, such as a failed flush, also counts as not
    // written.
    ok = ok && f.error() == QFile::NoError;
  }
  if (!ok) qCWarning(lcClient, "list %s not written: %s", qUtf8Printable(path), qUtf8Printable(f.errorString()));
  return ok;
}

QString withoutControlCharacters(QString s) {
  s.removeIf(Paths::isControl);
  return s;
}

QString downListLine(const QString& entry) { return withoutControlCharacters(entry).toLower().remove(".dpt"); }

QString getTemplateList() {
  const QString folder = Paths::programFolder();
  if (!Paths::existsAnyCase(folder + "/DownList.Lst")) return QString();
  QString t;
  for (const QString& line : readListFile(folder + "/Design.Lst")) {
    const QStringList f = line.split('/');
    if (f.size() < 2) continue;  // not a design line
    if (f[0] == g.designName) {
      t = f[1];
      break;
    }
  }
  QString result = "<lst><template>" + t + "</template>";
  QString key;
  QStringList kept;
  for (const QString& line : readListFile(folder + "/DownList.Lst")) {
    const QStringList f = line.split('/');
    if (f.size() < 2) continue;
    // The design's own line is left out of kept; when several lines match, the last one's key
    // wins.
    if (f[0].toLower() == t.toLower()) key = f[1];
    else kept << line;
  }
  // Kept lines are joined and split again on commas, so one line may hold several entries: kept
  // "A/7,B/8" with key "7" adds only A.
  for (const QString& entry : kept.join(',').split(',')) {
    if (entry.trimmed().isEmpty()) continue;
    const QStringList f = entry.split('/');
    if (f.size() >= 2 && f[1] == key) result += "<template>" + f[0] + "</template>";
  }
  return result + "</lst>";
}
