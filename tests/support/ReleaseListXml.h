#pragma once
// Release lists as the shop writes them, for the updater's tests and benchmark.
#include <QByteArray>
#include <QByteArrayList>
#include <QList>

struct ListedFile {
  QByteArray name;
  QByteArray lurl;  // the destination folder, "" for the program folder
  qint64 size = 0;  // the attribute "size"
};

// A release of version with the files in order and the start list runs.
inline QByteArray releaseListXml(const QByteArray& version, const QList<ListedFile>& files,
                                 const QByteArrayList& runs = {}) {
  QByteArray x = "<ver><release ver=\"" + version + "\"><files>";
  for (const ListedFile& f : files)
    x += "<file size=\"" + QByteArray::number(f.size) + "\" Lurl=\"" + f.lurl + "\">" + f.name + "</file>";
  x += "</files><runs>";
  for (const QByteArray& r : runs) x += "<runItem>" + r + "</runItem>";
  return x + "</runs></release></ver>";
}

// One file of a release with its bytes: listed with their length unless `listed` says otherwise.
struct ReleaseFile {
  QByteArray name;
  QByteArray lurl;
  QByteArray bytes;
  qint64 listed = -1;
};

inline QByteArray releaseFilesXml(const QByteArray& version, const QList<ReleaseFile>& files,
                                  const QByteArrayList& runs = {}) {
  QList<ListedFile> listed;
  for (const ReleaseFile& f : files) listed << ListedFile{f.name, f.lurl, f.listed < 0 ? f.bytes.size() : f.listed};
  return releaseListXml(version, listed, runs);
}
