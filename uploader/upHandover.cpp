#include "upHandover.h"

#include "Paths.h"

#include <QStringView>

namespace {
// Characters no name of a task may hold: control characters, and what an XML file cannot carry
// (lone surrogate halves, U+FFFE and U+FFFF).
bool unfit(QStringView s) {
  for (qsizetype i = 0; i < s.size(); ++i) {
    const char16_t c = s[i].unicode();
    if (Paths::isControl(s[i]) || c == 0xFFFE || c == 0xFFFF) return true;
    if (QChar::isHighSurrogate(c)) {
      if (i + 1 >= s.size() || !QChar::isLowSurrogate(s[i + 1].unicode())) return true;
      ++i;
    } else if (QChar::isLowSurrogate(c)) {
      return true;
    }
  }
  return false;
}

// Characters of a text without lone surrogate halves: a pair counts once.
qsizetype characters(QStringView s) {
  qsizetype n = s.size();
  for (const QChar c : s)
    if (c.isLowSurrogate()) --n;
  return n;
}

const QLatin1String kMarker("upload@@;");
// The most UTF-16 units a name and an id that pass the tests can take.
constexpr qsizetype kNameUnits = kMaxTaskNameBytes;
constexpr qsizetype kIdUnits = 2 * kMaxTaskIdChars;
}  // namespace

bool isTaskName(const QString& name) {
  return name.size() <= kNameUnits && Paths::isBareName(name) && !unfit(name) &&
         name.toUtf8().size() <= kMaxTaskNameBytes;
}

bool isTaskId(const QString& id) {
  if (id.isEmpty() || id.size() > kIdUnits || id.contains('/') || id.contains('\\') || unfit(id)) return false;
  for (const QChar c : id)
    if (c.isSpace()) return false;
  return characters(id) <= kMaxTaskIdChars;
}

bool isSoundTask(const QString& dNO, const QString& wDNO) { return isTaskName(dNO) && isTaskId(wDNO); }

std::optional<upHandover> parseHandover(const QString& text) {
  if (!text.startsWith(kMarker)) return std::nullopt;
  // The two fields are looked for only as far as names that pass could reach; one unit more of
  // each shows a name that is too long.
  const QStringView rest = QStringView(text).mid(kMarker.size());
  const QStringView head = rest.left(kNameUnits + 1 + kIdUnits + 1);
  const qsizetype nameEnd = head.indexOf(u';');
  if (nameEnd < 0) return std::nullopt;
  const qsizetype idEnd = head.indexOf(u';', nameEnd + 1);
  // Without a third ";" the id runs to the end of the text, beyond the head when it is longer.
  const QStringView id =
      idEnd >= 0 ? head.mid(nameEnd + 1, idEnd - nameEnd - 1) : rest.mid(nameEnd + 1).left(kIdUnits + 1);
  upHandover h{head.left(nameEnd).toString(), id.toString()};
  if (!isSoundTask(h.dNO, h.wDNO)) return std::nullopt;
  return h;
}
