// Putting a file's new text in its place: the source opened and locked, the new text written to
// a temporary file beside it and made durable, the old text kept under the backup name, and the
// temporary renamed over the source. The steps, and what is on disk after each, are listed at
// the top of replace.cpp.
#ifndef BRAXLE_REPLACE_REPLACE_H_
#define BRAXLE_REPLACE_REPLACE_H_

#include <sys/stat.h>

#include "replace/failure.h"
#include "replace/file_ops.h"

/// One source being replaced by its new text.
struct replacement {
    file_names names;
    /// Keep the old text under the backup name.
    bool keep_backup = true;
    /// The source, open for reading and locked (flock LOCK_EX) until release_source.
    int source_fd = -1;
    /// The temporary file, open for writing until make_temporary_durable.
    int output_fd = -1;
    /// The permission bits the new file gets.
    mode_t mode = 0;
    /// The source as it was when reading began: replaced only while it is still so.
    struct stat source_info = {};
    /// The source name was found as a regular file in a directory listing: it is opened without
    /// a look at what it is first (the descriptor's own status still says).
    bool known_regular = false;
    /// The file system takes no hard links: the source is moved to the backup name instead.
    bool moving = false;
    /// The old text has the backup name as a second link, not yet known to be durable.
    bool backup_linked = false;
};

/// Opens the source for reading and takes its lock, waiting for any other run on the same file
/// to end; then checks that the name still leads to the file locked, starting again from the
/// file it leads to now if not. With `wait` false, a lock held by another run is not waited
/// for: the failure is open_source with EWOULDBLOCK, and nothing stays open.
failure open_locked_source(const file_ops& ops, replacement* file, bool wait = true);

/// What standard output and standard error are open on, to be told from the sources.
struct standard_streams {
    bool known[2] = {false, false};
    struct stat info[2] = {};
};

/// Looks up standard output and standard error once for a run.
standard_streams identify_streams(const file_ops& ops);

/// Refuses a source that is also standard output or standard error: the run would read what it
/// writes there.
failure refuse_streams_to_source(const standard_streams& streams, const replacement& file);

/// Creates the temporary file as a new file of this run's own (whatever was under its name, a
/// leftover of an interrupted run, is removed) and gives it the source's owner, mode, ACL and
/// extended attributes; never wider access than the source had.
failure create_temporary(const file_ops& ops, replacement* file);

/// Makes the temporary's data durable and closes it.
failure make_temporary_durable(const file_ops& ops, replacement* file);

/// Puts the durable temporary in the source's place, keeping the old text under the backup name
/// when asked, and makes the names durable: link_backup, a sync of the directory, put_in_place
/// and a sync of the directory again. Refuses when the source changed since reading began.
failure replace_source(const file_ops& ops, replacement* file);

/// The first part of replace_source: checks that the source is unchanged (removing the
/// temporary if not), then, when a backup is kept, removes the earlier backup and links the
/// old text to the backup name (or, on a file system without hard links, notes that it must be
/// moved there). Sets `backup_linked` when a link was made, whose directory must be synced
/// before put_in_place.
failure link_backup(const file_ops& ops, replacement* file);

/// Undoes link_backup after its directory could not be synced: the backup name goes, the
/// temporary stays for the user, and the failure says where the new text is.
failure unlink_backup(const file_ops& ops, replacement* file, int error);

/// The second part: the new text takes the source name (rename over it, or two moves without
/// hard links). The directory must be synced afterwards.
failure put_in_place(const file_ops& ops, replacement* file);

/// Removes the temporary file after a failure before it was put in place.
void discard_temporary(const file_ops& ops, replacement* file);

/// Closes the source, which releases its lock.
void release_source(const file_ops& ops, replacement* file);

#endif  // BRAXLE_REPLACE_REPLACE_H_
