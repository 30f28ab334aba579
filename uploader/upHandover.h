#pragma once
// The hand-over text `upHandover` by which the client passes a task: "upload@@;", the design
// name, ";" and the server design id. Fields after the third are ignored.
#include <QString>
#include <optional>

struct upHandover {
  QString dNO;   // the design name
  QString wDNO;  // the server design id
};

// The longest design name, in UTF-8 bytes (it names a folder, and file systems take no longer
// names), and the longest server id, in characters.
constexpr qsizetype kMaxTaskNameBytes = 255;
constexpr qsizetype kMaxTaskIdChars = 64;

// Whether a design name may name a task: it names a folder under "MyDesign", so it is not
// empty, "." or "..", holds no "/", "\" or control character and is no longer than
// kMaxTaskNameBytes.
bool isTaskName(const QString& name);
// Whether a server id may name a task: it names a remote file and goes into FTP command lines,
// so it is not empty, holds no blank, control character, "/" or "\" and is no longer than
// kMaxTaskIdChars. Neither holds a character that XML cannot carry, so the task list stays
// readable.
bool isTaskId(const QString& id);
// Both: the names of a task that may be sent.
bool isSoundTask(const QString& dNO, const QString& wDNO);

// The task a clipboard text hands over, or nothing. The marker must be exact, the text must
// hold three fields, and the names must pass the tests above. Only the text's beginning is
// looked at: a long text that is no hand-over costs no more than a short one.
std::optional<upHandover> parseHandover(const QString& text);
