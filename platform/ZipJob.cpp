/*
 * Turns one run's archive path and name specs into a plan. plan reads the existing member list
 * from the central directory. It then either matches delete patterns against that list, or
 * collects files from the specs, drops the archive itself, rejects duplicate names, and sorts each
 * file into an add or a replacement by case-folded name. Only when something is to be written does
 * it ask the comment and password routines. adds_ and replaces_ point into items_, so items_ must
 * not change once they are filled.
 */
#include "ZipJob.h"

#include "Logging.h"
#include "ZipFormat.h"
#include "Paths.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <sys/stat.h>

#include <cstring>

using ZipFormat::le;

namespace {

// Keys compare names without regard to letter case, so "A.TXT" and "a.txt" share one key.
QString keyOf(const QByteArray& name) { return QString::fromUtf8(name).toCaseFolded(); }

// Day, month and years since 1980 go in the high half. The time packs seconds halved, so 13:45:30
// gives 15 + 32*45 + 2048*13 = 28079. Years before 1980 count as 0.
uLong toDosDate(const tm_zip& t) {
  const uLong year = t.tm_year >= 1980 ? t.tm_year - 1980 : 0;
  const uLong date = t.tm_mday + 32 * (t.tm_mon + 1) + 512 * year;
  return (date << 16) | (t.tm_sec / 2 + 32 * t.tm_min + 2048 * uLong(t.tm_hour));
}

void stamp(ZipItem& it, const QFileInfo& info) {
  // Times before 1980 are moved up to its start, the earliest a DOS date holds.
  QDateTime m = info.lastModified().toLocalTime();
  if (m.date().year() < 1980) m = QDateTime(QDate(1980, 1, 1), QTime(0, 0));
  it.tmz.tm_sec = m.time().second();
  it.tmz.tm_min = m.time().minute();
  it.tmz.tm_hour = m.time().hour();
  it.tmz.tm_mday = m.date().day();
  it.tmz.tm_mon = m.date().month() - 1;
  it.tmz.tm_year = m.date().year();
  it.dosDate = toDosDate(it.tmz);
  struct stat st {};
  const QByteArray path = QFile::encodeName(info.absoluteFilePath());
  // Keeps the low 16 bits of the file's mode. When stat fails, a folder gets 040755 and anything
  // else gets 0100644.
  it.mode = ::stat(path.constData(), &st) == 0 ? uLong(st.st_mode & 0xFFFF) : (info.isDir() ? 040755 : 0100644);
}

// A member name from a path: "/" separators, no leading "/", no "." or ".." parts.
QByteArray memberName(const QString& path) {
  QStringList parts;
  // Example: "../a/./b" becomes "a/b" and "/x/y" becomes "x/y".
  for (const QString& p : QDir::cleanPath(path).split('/', Qt::SkipEmptyParts))
    if (p != "." && p != "..") parts << p;
  return parts.join('/').toUtf8();
}

bool hasWildcard(const QString& s) { return s.contains('*') || s.contains('?'); }

QString absoluteIn(const QString& root, const QString& path) {
  const QString p = Paths::native(path);
  if (QDir::isAbsolutePath(p)) return p;
  return QDir(root).absoluteFilePath(p);
}

}  // namespace

int ZipJob::plan(const QString& archivePath, const QStringList& specs) {
  root_ = QDir::currentPath();
  if (const char* r = ZpTextOf(o_.rootFolder)) {
    const QString rf = QString::fromLocal8Bit(r).trimmed();
    // A blank root folder leaves the current folder as the root.
    if (!rf.isEmpty()) root_ = Paths::resolveCase(absoluteIn(root_, rf));
  }
  archive_ = Paths::resolveCase(absoluteIn(QDir::currentPath(), archivePath));
  if (specs.isEmpty()) return ZpErrNothingToDo;

  const QFileInfo ai(archive_);
  if (ai.exists() && ai.isDir()) return ZpErrCreate;
  // An empty file counts as no archive, so it is written anew.
  exists_ = ai.exists() && ai.size() > 0;
  if (exists_) {
    if (int r = readEntries()) return r;
  }

  if (o_.deleteEntries) {
    if (!exists_) return ZpErrNoArchive;
    return selectDeletes(specs);
  }

  for (const QString& spec : specs)
    if (int r = collect(spec)) return r;
  // The archive never goes into itself.
  const QString self = ai.exists() ? ai.canonicalFilePath() : QString();
  // This must run before any pointer into items_ is taken, since erasing moves elements.
  std::erase_if(items_, [&](const ZipItem& it) {
    return !it.folder && !self.isEmpty() && QFileInfo(it.source).canonicalFilePath() == self;
  });
  if (items_.empty()) return ZpErrNothingToDo;
  QHash<QString, const ZipItem*> seen;
  for (const ZipItem& it : items_) {
    const QString k = keyOf(it.name);
    // Two files whose names differ only in case would make one member, so the run fails instead.
    if (seen.contains(k)) return ZpErrDuplicateName;
    seen.insert(k, &it);
  }

  QHash<QString, int> index;
  for (int i = 0; i < int(entries_.size()); ++i) index.insert(entries_[i].key, i);
  for (const ZipItem& it : items_) {
    const QString k = keyOf(it.name);
    const auto at = index.constFind(k);
    const bool present = at != index.constEnd();
    // DOS dates compare as numbers in time order, since the date sits above the time. Equal stamps
    // count as not newer.
    const bool newer = present && it.dosDate > entries_[*at].dosDate;
    // Update and freshen skip members that are not older than their files; freshen also skips
    // files the archive lacks.
    if ((o_.updateOnlyNewer || o_.freshen) && present && !newer) continue;
    if (o_.freshen && !present) continue;
    if (present) replaces_.insert(k, &it);
    else adds_.push_back(&it);
  }
  // When nothing is to be written, no prompts are shown.
  if (upToDate()) return ZpOk;

  if (int r = askComment()) return r;
  return askPassword();
}

int ZipJob::collect(const QString& rawSpec) {
  const QString spec = Paths::native(rawSpec).trimmed();
  if (spec.isEmpty()) return ZpErrNameNotMatched;
  const QString abs = absoluteIn(root_, spec);
  const QFileInfo fi(Paths::resolveCase(abs));
  // The name a file gets when folder names are kept: its path under the root, or as written.
  const QString rootPrefix = root_.endsWith('/') ? root_ : root_ + "/";
  auto keptName = [&](const QString& absPath, const QString& asWritten) {
    // Example: with root "/r", "/r/docs/a.txt" keeps "docs/a.txt", while a file outside the root
    // keeps its spec as written.
    if (absPath.startsWith(rootPrefix)) return absPath.mid(rootPrefix.size());
    return asWritten;
  };
  const size_t before = items_.size();
  if (fi.exists() && fi.isFile()) {
    ZipItem it;
    it.source = fi.absoluteFilePath();
    it.name = o_.dropFolderNames ? memberName(QFileInfo(abs).fileName()) : memberName(keptName(abs, spec));
    it.size = quint64(fi.size());
    stamp(it, fi);
    items_.push_back(std::move(it));
    return ZpOk;
  }
  if (fi.exists() && fi.isDir()) {
    const QString base = keptName(QDir::cleanPath(abs), spec);
    // A spec that names the root itself gives an empty name and so no folder entry.
    if (!o_.noFolderEntries && !o_.dropFolderNames && !memberName(base).isEmpty()) {
      ZipItem it;
      it.folder = true;
      it.name = memberName(base) + "/";
      stamp(it, fi);
      items_.push_back(std::move(it));
    }
    if (o_.recurse) walk(fi.absoluteFilePath(), base, QString());
    return ZpOk;  // an empty result is judged for the whole run
  }
  // A spec that names nothing may still be a wildcard on its last part, matched in its folder. The
  // name prefix is the spec up to its last "/".
  const QString pattern = QFileInfo(abs).fileName();
  const QFileInfo folder(Paths::resolveCase(QFileInfo(abs).path()));
  if (hasWildcard(pattern) && folder.isDir()) {
    const int cut = spec.lastIndexOf('/');
    walk(folder.absoluteFilePath(), cut < 0 ? QString() : spec.left(cut), pattern);
    return items_.size() > before ? ZpOk : ZpErrNameNotMatched;
  }
  return ZpErrNameNotMatched;
}

// Adds the files below folder (those matching pattern, when given); walks deeper with recursion.
void ZipJob::walk(const QString& folder, const QString& namePrefix, const QString& pattern) {
  QDir::Filters filters = QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot;
  if (o_.includeSystemAndHidden) filters |= QDir::Hidden | QDir::System;
  // Sorting by name keeps the member order the same from run to run.
  for (const QFileInfo& f : QDir(folder).entryInfoList(filters, QDir::Name)) {
    const QString rel = namePrefix.isEmpty() ? f.fileName() : namePrefix + "/" + f.fileName();
    if (f.isDir()) {
      if (!o_.recurse || f.isSymLink()) continue;  // a link to a folder could loop
      // With a pattern, folders get no entries of their own, and the pattern is applied again at
      // every depth.
      if (pattern.isEmpty() && !o_.noFolderEntries && !o_.dropFolderNames) {
        ZipItem it;
        it.folder = true;
        it.name = memberName(rel) + "/";
        stamp(it, f);
        items_.push_back(std::move(it));
      }
      walk(f.absoluteFilePath(), rel, pattern);
    } else if (f.isFile() && (pattern.isEmpty() || QDir::match(pattern, f.fileName()))) {
      addFound(f, rel);
    }
  }
}

void ZipJob::addFound(const QFileInfo& info, const QString& relName) {
  ZipItem it;
  it.source = info.absoluteFilePath();
  it.name = memberName(o_.dropFolderNames ? info.fileName() : relName);
  it.size = quint64(info.size());
  stamp(it, info);
  items_.push_back(std::move(it));
}

// The member list is read from the central directory that comes with the tail: walking the
// records through the file would cost every run in proportion to the archive.
int ZipJob::readEntries() {
  QFile f(archive_);
  if (!f.open(QIODevice::ReadOnly)) {
    qCWarning(lcPlatform, "zip archive %s cannot be read: %s", qUtf8Printable(archive_),
              qUtf8Printable(f.errorString()));
    return ZpErrNotAZip;
  }
  ZipFormat::Tail t;
  if (!ZipFormat::readTail(f, t)) return ZpErrNotAZip;
  const auto* p = reinterpret_cast<const uchar*>(t.bytes.constData());
  quint64 at = 0;
  for (quint64 n = 0; n < t.entries; ++n) {
    // Each central record is 46 fixed bytes followed by name, extra field and comment, whose
    // lengths sit at offsets 28, 30 and 32. Every record must lie inside the directory.
    if (at + 46 > t.cdSize || le(p + at, 4) != 0x02014b50) return ZpErrNotAZip;
    const quint64 nameLen = le(p + at + 28, 2), extraLen = le(p + at + 30, 2);
    const quint64 next = at + 46 + nameLen + extraLen + le(p + at + 32, 2);
    if (next > t.cdSize) return ZpErrNotAZip;
    // The extra field is only checked for blocks that overrun it; nothing of it is kept.
    if (!ZipFormat::readExtraField(t.bytes.constData() + at + 46 + nameLen, qint64(extraLen))) return ZpErrNotAZip;
    ZipEntry en;
    en.name = t.bytes.mid(qsizetype(at + 46), qsizetype(nameLen));
    en.key = keyOf(en.name);
    en.dosDate = uLong(le(p + at + 12, 4));
    entries_.push_back(std::move(en));
    at = next;
  }
  // Anything between the last record and the end records would stand between the old records
  // and the ones an append writes after them.
  if (at != t.cdSize) return ZpErrNotAZip;
  comment_ = t.comment;
  return ZpOk;
}

int ZipJob::selectDeletes(const QStringList& specs) {
  QList<QRegularExpression> patterns;
  for (const QString& s : specs) {
    // Patterns go through the same name cleaning as added files, then match whole names without
    // regard to case.
    const QString p = QString::fromUtf8(memberName(Paths::native(s)));
    patterns << QRegularExpression(QRegularExpression::wildcardToRegularExpression(p),
                                   QRegularExpression::CaseInsensitiveOption);
  }
  for (const ZipEntry& en : entries_) {
    const QString n = QString::fromUtf8(en.name);
    QString bare = n;
    // With the trailing "/" removed, "dir" also selects the folder entry "dir/".
    if (bare.endsWith('/')) bare.chop(1);
    for (const QRegularExpression& re : patterns)
      if (re.match(n).hasMatch() || re.match(bare).hasMatch()) {
        deletes_ << en.key;
        break;
      }
  }
  if (deletes_.isEmpty()) return ZpErrNothingToDo;
  return askComment();
}

int ZipJob::askComment() {
  if (!o_.addComment) return ZpOk;
  if (!callbacks_.comment) return ZpErrAborted;
  // The routine edits the buffer in place. It starts with the current comment, cut short to leave
  // room for the terminating zero.
  std::vector<char> buf(ZpCommentBufferSize, 0);
  std::memcpy(buf.data(), comment_.constData(), qMin<size_t>(comment_.size(), buf.size() - 1));
  if (callbacks_.comment(buf.data()) != 0) return ZpErrAborted;
  // The new comment ends at the first zero or at the buffer's last byte.
  comment_ = QByteArray(buf.data(), int(strnlen(buf.data(), buf.size() - 1)));
  return ZpOk;
}

int ZipJob::askPassword() {
  if (!o_.encrypt) return ZpOk;
  if (!callbacks_.password) return ZpErrPassword;
  // The prompt names the first file, or nothing when there is none.
  const QByteArray target = items_.empty() ? QByteArray() : items_.front().name;
  QByteArray entered[2];
  const char* prompts[2] = {"Enter password: ", "Verify password: "};
  for (int i = 0; i < 2; ++i) {
    // The buffer is one byte larger than the routine is told, so the text always ends in a zero.
    char buf[ZpPasswordBufferSize + 1] = {};
    if (callbacks_.password(buf, ZpPasswordBufferSize, prompts[i], target.constData()) != 0) return ZpErrAborted;
    entered[i] = QByteArray(buf, int(strnlen(buf, ZpPasswordBufferSize)));
  }
  // Both entries must agree and must not be empty.
  if (entered[0].isEmpty() || entered[0] != entered[1]) return ZpErrPassword;
  password_ = entered[0];
  return ZpOk;
}

bool ZipJob::notify(const ZipItem& it) const {
  if (!callbacks_.service) return true;
  // The length passed counts the terminating zero.
  return callbacks_.service(it.name.constData(), uLong(it.name.size() + 1)) == 0;
}

void ZipJob::print(const QByteArray& text) const {
  if (o_.quiet || !callbacks_.print) return;
  callbacks_.print(text.constData(), text.size());
}
