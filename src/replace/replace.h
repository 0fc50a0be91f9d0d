// Putting a file's new text in its place: the source opened and locked, the new text written to
// a temporary file beside it and made durable, the old text kept under the backup name, and the
// temporary put in the source's place. What is on disk after each step is listed at the top of
// replace.cpp.
//
// The calling sequence, for one file:
//
//   open_locked_source          the source open and locked          (step 1)
//   refuse_streams_to_source    optional: refuse a source that is standard output or error
//   create_temporary            FILE.tmp created, open for writing  (step 2)
//   ... the caller writes the new text to `output_fd` ...          (step 3)
//   make_temporary_durable      FILE.tmp synced and closed          (step 4)
//   replace_source              link_backup, a directory sync, put_in_place, a directory sync
//                               (steps 5 to 10); or the four one by one, as a formatter batch
//                               does for many files side by side
//   release_source              the source closed, its lock released (always, last)
//
// A formatter batch maps onto these steps: A = 1 to 3 for each file, B = 4, C = link_backup
// (5 to 7), D = the directory sync of step 8 once per directory, E = put_in_place (9), F = the
// directory sync of step 10 once per directory, G = release_source.
//
// Who removes the temporary: a step of this file that fails removes FILE.tmp itself, unless its
// failure is `replace` or `replace_split`, whose message says the new text is in FILE.tmp: then
// FILE.tmp is kept and no longer removed by an interrupt. A caller that fails on its own
// between create_temporary and make_temporary_durable (writing the new text) calls
// discard_temporary. No one else removes it.
#ifndef BRAXLE_REPLACE_REPLACE_H_
#define BRAXLE_REPLACE_REPLACE_H_

#include <fcntl.h>
#include <sys/stat.h>

#include <string>

#include "replace/failure.h"
#include "replace/file_ops.h"

/// The names a run works with: the source, and its temporary and backup names beside it.
struct file_names {
    std::string src_name;
    std::string tmp_name;
    std::string bak_name;
};

/// The names for the source `src_name`: the suffixes go after the whole name.
inline file_names names_for(const std::string& src_name) {
    return {src_name, src_name + ".tmp", src_name + ".bak"};
}

/// One source being replaced by its new text.
struct replacement {
    /// The names as the user knows them: for messages, and for the calls when `dir_fd` is
    /// AT_FDCWD.
    file_names names;
    /// The directory that holds the source, open, when the source was found by walking a tree:
    /// every call on the three names is then made relative to it, on `local` names, so that a
    /// directory swapped for a link during the run is never followed. AT_FDCWD otherwise. Not
    /// owned: the caller closes it after release_source.
    int dir_fd = AT_FDCWD;
    /// The three names relative to `dir_fd` (with AT_FDCWD, the same as `names`).
    file_names local;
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
    /// a look at what it is first (the descriptor's own status still says), and never through a
    /// symbolic link.
    bool known_regular = false;
    /// The file system takes no hard links: the source is moved to the backup name instead.
    bool moving = false;
    /// The old text has the backup name as a second link, not yet known to be durable.
    bool backup_linked = false;
};

/// Sets the names of `file`: `names` for messages, and the names the calls use (relative to
/// `dir_fd` when it is an open directory, `local_source` being the source's entry in it).
void name_replacement(replacement* file, const std::string& source, int dir_fd,
                      const std::string& local_source);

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

/// Steps 5 to 7: checks that the source is unchanged, then, when a backup is kept, removes the
/// earlier backup and links the old text to the backup name (or, on a file system without hard
/// links, notes that it must be moved there). Sets `backup_linked` when a link was made, whose
/// directory must be synced before put_in_place.
failure link_backup(const file_ops& ops, replacement* file);

/// Syncs the directory that holds the source. Gives 0 or an errno value.
int sync_source_directory(const file_ops& ops, const replacement& file);

/// Undoes link_backup after its directory could not be synced: the backup name goes, the
/// temporary stays for the user, and the failure says where the new text is.
failure unlink_backup(const file_ops& ops, replacement* file, int error);

/// Step 9: the new text takes the source name, in one step that also hands back what was
/// under the name, so that a text saved there by someone else since step 5 is put back and
/// the run refused (where the file system cannot swap two names, the source is checked once
/// more just before a plain rename). The directory must be synced afterwards.
failure put_in_place(const file_ops& ops, replacement* file);

/// For a source that needs no change, with its lock held: removes what a run killed right after
/// the swap of step 9 left under the temporary's name, the old text that is also under the
/// backup name (the same file). Anything else there is left alone. Gives whether something is
/// still under the temporary's name, so that the common case, nothing, costs one look.
bool remove_swapped_out_temporary(const file_ops& ops, const replacement& file);

/// For a source that needs no change, with its lock held and no backup kept: opens for reading
/// what is under the temporary's name when it may be the old text that a run killed right after
/// the swap of step 9 left there as its only name (a regular file of one link, the source's
/// owner, not the source). Gives its descriptor and puts what it is in `info`, or gives -1.
int open_lone_temporary(const file_ops& ops, const replacement& file, struct stat* info);

/// Removes the temporary's name when it still leads to the file `info` describes.
void remove_lone_temporary(const file_ops& ops, const replacement& file, const struct stat& info);

/// Removes the temporary file after a failure before it was put in place.
void discard_temporary(const file_ops& ops, replacement* file);

/// Closes the source, which releases its lock.
void release_source(const file_ops& ops, replacement* file);

#endif  // BRAXLE_REPLACE_REPLACE_H_
