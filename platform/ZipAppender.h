#pragma once
// The in-place appender of the zip library: the job's new members are written where the archive's
// central directory began, then the old directory records, the new ones and the end records
// follow, so a run costs in proportion to what it adds. Stored data is copied by the kernel.
// A failed run puts the old directory back. The data is not forced to disk, only its writeback
// started: whoever finishes an archive built member by member syncs it once.
class ZipJob;

// Carries out a job whose appendsOnly() holds. ZpOk or why not.
int appendInPlace(const ZipJob& job);
