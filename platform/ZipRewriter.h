#pragma once
// The rewriter of the zip library, on minizip: writes the whole archive beside its final name,
// carrying over the members the job keeps without recompressing them, writing the ones it adds
// or replaces, and leaving out the ones it deletes; renamed into place only when complete.
// Used for new archives, replaced members and deletions.
class ZipJob;

// Carries out the job. ZpOk or why not.
int rewriteArchive(const ZipJob& job);
