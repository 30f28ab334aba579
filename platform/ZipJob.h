#pragma once
// What one run of the zip library does, worked out before anything is written: the files the
// names stand for, the members the archive already holds, which files are added and which
// replace a member (or, when deleting, which members go), and the comment and password the
// routines give. The writers (ZipAppender.h, ZipRewriter.h) carry it out.
#include "ZipOptions.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <minizip/zip.h>

#include <vector>

class QFileInfo;

// A file or folder to add.
struct ZipItem {
  QString source;     // file to read; empty for a folder entry
  QByteArray name;    // member name, UTF-8
  bool folder = false;
  uLong dosDate = 0;
  tm_zip tmz{};
  uLong mode = 0;
  quint64 size = 0;
};

// A member the archive holds.
struct ZipEntry {
  QByteArray name;
  QString key;        // the name for comparisons, without regard to letter case
  uLong dosDate = 0;
};

class ZipJob {
public:
  // The run takes the options and routines as they are when it starts.
  ZipJob(const ZipOptions& options, const ZipCallbacks& callbacks) : o_(options), callbacks_(callbacks) {}
  ZipJob(const ZipJob&) = delete;
  ZipJob& operator=(const ZipJob&) = delete;

  // Works out the run on archivePath and specs (the names, in the locale's encoding already
  // decoded); asks the comment and the password when there is something to write. ZpOk or why not.
  int plan(const QString& archivePath, const QStringList& specs);
  // Nothing to write: every file is up to date in the archive.
  bool upToDate() const { return adds_.empty() && replaces_.isEmpty() && deletes_.isEmpty(); }
  // Only new members for an archive that exists: they can be appended in place.
  bool appendsOnly() const { return exists_ && replaces_.isEmpty() && deletes_.isEmpty(); }

  const ZipOptions& options() const { return o_; }
  const QString& archive() const { return archive_; }
  // The archive exists and holds zip data.
  bool exists() const { return exists_; }
  // The archive's members, in their order.
  const std::vector<ZipEntry>& entries() const { return entries_; }
  const std::vector<const ZipItem*>& adds() const { return adds_; }
  // The files that replace a member, by the member's key.
  const QHash<QString, const ZipItem*>& replaces() const { return replaces_; }
  // The keys of the members to delete.
  const QList<QString>& deletes() const { return deletes_; }
  // The archive comment to write.
  const QByteArray& comment() const { return comment_; }
  // Empty unless the members are encrypted.
  const QByteArray& password() const { return password_; }

  // A message to the print routine, unless quiet.
  void print(const QByteArray& text) const;
  // Tells the service routine about the member it is about to write; false when it stops the run.
  bool notify(const ZipItem& it) const;

private:
  int collect(const QString& spec);
  void walk(const QString& folder, const QString& namePrefix, const QString& pattern);
  void addFound(const QFileInfo& info, const QString& relName);
  int readEntries();
  int selectDeletes(const QStringList& patterns);
  int askComment();
  int askPassword();

  const ZipOptions o_;
  const ZipCallbacks callbacks_;
  QString archive_;
  QString root_;          // folder relative names are read from and taken against
  bool exists_ = false;
  std::vector<ZipItem> items_;
  std::vector<ZipEntry> entries_;
  std::vector<const ZipItem*> adds_;
  QHash<QString, const ZipItem*> replaces_;
  QList<QString> deletes_;
  QByteArray comment_;
  QByteArray password_;
};
