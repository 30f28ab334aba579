#pragma once
// The list files of the program folder: "Design.Lst" (a line of the design name, "/" and the
// template number per created design) and "DownList.Lst" (a line per downloaded template), text
// in the locale's encoding, lines ended by CR LF.
#include <QString>
#include <QStringList>

// A list file of the program folder, under whatever letter case it is stored.
QString listFile(const QString& name);

// The lines of a list file; none when it cannot be read.
QStringList readListFile(const QString& path);

// Appends one line, ended by CR LF, in the locale's encoding; false when it cannot be written.
bool appendLine(const QString& path, const QString& line);

// Line ends and other control characters go: each list entry is one line of its file, and a
// design name with one could not be opened again.
QString withoutControlCharacters(QString s);

// The line "addToList" records: the entry without control characters, in lower case, without
// any ".dpt".
QString downListLine(const QString& entry);

// `<lst><template>T</template>...</lst>`: the design's template and the downloaded templates of
// the same key; empty when there is no "DownList.Lst".
QString getTemplateList();
