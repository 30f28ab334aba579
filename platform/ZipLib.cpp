/*
 * Entry points of the library. The registered callbacks and options are kept in globals, and each
 * ZpArchive run copies them into a ZipJob that plans the run and then appends in place or rewrites
 * the archive.
 */
#include "ZipLib.h"

#include "ZipAppender.h"
#include "ZipJob.h"
#include "ZipRewriter.h"

#include <QString>
#include <QStringList>

namespace {
ZipCallbacks g_callbacks{};
ZipOptions g_options{};
}  // namespace

int ZpInit(const ZipCallbacks* callbacks) {
  // A null record clears every routine.
  g_callbacks = callbacks ? *callbacks : ZipCallbacks{};
  return 1;
}

int ZpSetOptions(ZipOptions* options) {
  if (!options) return 0;
  g_options = *options;
  return 1;
}

int ZpArchive(int count, const char* archivePath, const ZipNames* names) {
  // Any bad argument fails before a job is made.
  if (!archivePath || !*archivePath || count < 0 || count > ZpNameSlots || (count > 0 && !names))
    return ZpErrArguments;
  QStringList specs;
  for (int i = 0; i < count; ++i) {
    if (!names->name[i]) return ZpErrArguments;
    specs << QString::fromLocal8Bit(names->name[i]);
  }
  ZipJob job(g_options, g_callbacks);
  if (int r = job.plan(QString::fromLocal8Bit(archivePath), specs)) return r;
  // This also covers a plan that stopped early with ZpOk because nothing was new.
  if (job.upToDate()) return ZpOk;
  // Adding to an archive costs only what is added; replacing or deleting members rewrites it.
  if (job.appendsOnly()) return appendInPlace(job);
  return rewriteArchive(job);
}
