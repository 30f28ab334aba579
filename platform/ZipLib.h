#pragma once
// The zip library the client writes its archives with, in the manner of the classic zip DLL:
// ZpInit registers four callbacks, ZpSetOptions takes the 128-byte options record, ZpArchive runs
// one archive operation on a list of names. Built on minizip. The records are in ZipOptions.h; a
// run is worked out by ZipJob and written by ZipAppender or ZipRewriter.
//
// What a run does:
// - A new archive is written beside its final name, synced, and renamed into place when complete.
// - Members added to an existing archive are appended in place: they overwrite the old central
//   directory, which is written again after them with the new records, so a run costs in
//   proportion to what it adds (stored data is copied by the kernel). When the run fails the
//   archive is put back as it was. Appending does not force the data to disk, it only starts
//   the writeback; whoever finishes an archive built member by member and needs it durable
//   syncs it once.
// - A member whose name is already in the archive (names compared without regard to letter case)
//   replaces it; so does deleting entries. Both rewrite the archive beside itself and rename it.
// - JPEG and PNG data and empty files are stored, everything else deflated at the record's level
//   (0 means the default). Members and archives over 4 GiB get ZIP64 records.
// - Member names are UTF-8 (flagged as such when not plain ASCII), never absolute, never with "..".
// Texts given to and returned by the library are in the locale's encoding.
#include "ZipOptions.h"

// The names record: text slots (empty slots null); ZpArchive reads the first count of them.
constexpr int ZpNameSlots = 1024;
struct ZipNames {
  const char* name[ZpNameSlots];
};

// Registers the callbacks for later runs (null routines are not called). Returns 1.
int ZpInit(const ZipCallbacks* callbacks);
// Takes the options for the next runs. Returns 1, or 0 for a null record.
int ZpSetOptions(ZipOptions* options);
// One archive operation on the first count names: adds (or, with deleteEntries, deletes) them.
int ZpArchive(int count, const char* archivePath, const ZipNames* names);
