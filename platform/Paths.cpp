#include "Paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace Paths {
namespace {
QString g_programFolder;
}

QString programFolder() {
  // The application object finds it from the running executable; before it exists (a log that
  // is to keep a failure to start), so do we.
  if (g_programFolder.isEmpty())
    g_programFolder = QCoreApplication::instance() ? QCoreApplication::applicationDirPath()
                                                   : QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath();
  return g_programFolder;
}

void setProgramFolder(const QString& folder) {
  g_programFolder = folder;
  while (g_programFolder.size() > 1 && g_programFolder.endsWith('/')) g_programFolder.chop(1);
}

QString native(const QString& path) { return QString(path).replace('\\', '/'); }

QString join(const QString& folder, const QString& name) {
  QString f = native(folder);
  QString n = native(name);
  while (f.endsWith('/') && f.size() > 1) f.chop(1);
  while (n.startsWith('/')) n.remove(0, 1);
  return f + "/" + n;
}

QString resolveCase(const QString& path) { return CaseResolver().resolve(path); }

QString CaseResolver::resolve(const QString& path) {
  const QString p = native(path);
  if (p.isEmpty() || QFileInfo::exists(p)) return p;
  const QString root = p.startsWith('/') ? QStringLiteral("/") : QString();
  const QStringList parts = p.split('/', Qt::SkipEmptyParts);
  // The deepest folder that exists as written is taken as it is: only the parts below it are
  // looked for among their folder's entries.
  qsizetype known = parts.size() - 1;
  while (known > 0 && !QFileInfo::exists(root + parts.first(known).join('/'))) --known;
  QString prefix = known > 0 ? root + parts.first(known).join('/') + '/' : root;
  for (const QString& part : parts.mid(known)) {
    QString next = prefix + part;
    if (part != "." && part != ".." && !QFileInfo::exists(next)) {
      const QString match = entryLike(prefix.isEmpty() ? "." : prefix, part);
      if (match.isEmpty()) return p;
      next = prefix + match;
    }
    prefix = next + "/";
  }
  return prefix.chopped(1);
}

QString CaseResolver::entryLike(const QString& folder, const QString& name) {
  auto known = entries_.constFind(folder);
  if (known == entries_.constEnd()) {
    QStringList names;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    while (it.hasNext()) names << it.nextFileInfo().fileName();
    known = entries_.insert(folder, names);
  }
  for (const QString& e : *known)
    if (e.compare(name, Qt::CaseInsensitive) == 0) return e;
  return {};
}

bool existsAnyCase(const QString& path) { return QFileInfo::exists(resolveCase(path)); }

bool isBareName(const QString& name) {
  // "." and ".." name folders; a name that merely holds ".." ("cover..jpg") is an ordinary file.
  if (name.isEmpty() || name == "." || name == ".." || name.contains('/') || name.contains('\\'))
    return false;
  return std::none_of(name.begin(), name.end(), isControl);
}

bool fitsNameLimit(const QString& name) { return QFile::encodeName(name).size() <= maxNameBytes; }

bool isControl(QChar c) { return c.unicode() < 0x20 || (c.unicode() >= 0x7F && c.unicode() < 0xA0); }
}  // namespace Paths
