// (Longer than the other files on purpose: the steps below, their checks and what each leaves
// on disk are read together, and the table stays beside the code it describes.)
//
// The replacement of a source FILE by its new text, step by step, and what the three names hold
// if the process dies right after each step (FILE, FILE.bak, FILE.tmp):
//
//  1. Open FILE and lock it; check that the name still leads to the locked file.
//                                   FILE: old text   .bak: earlier backup   .tmp: as before
//  2. Remove a leftover FILE.tmp (no other run holds the lock, so it is stale); create FILE.tmp
//     as a new file with the source's owner, mode, ACL and attributes.
//                                   FILE: old text   .bak: earlier backup   .tmp: empty
//  3. Write the new text into FILE.tmp.
//                                   FILE: old text   .bak: earlier backup   .tmp: partial
//  4. fsync FILE.tmp and close it.  FILE: old text   .bak: earlier backup   .tmp: new text
//  5. Check that FILE is still the file that was read, unchanged.
//  6. Remove the earlier backup.    FILE: old text   .bak: none             .tmp: new text
//  7. Link the old text to FILE.bak as a second name.
//                                   FILE: old text   .bak: old text         .tmp: new text
//  8. fsync the directory, so that the backup name is on the disk before the rename can be.
//  9. Check FILE once more, then swap FILE.tmp and FILE in one step (renameat2 RENAME_EXCHANGE)
//     and look at what came back under FILE.tmp: the file that was read, unchanged, is removed
//     from there (its text stays under FILE.bak); anything else is a text someone saved during
//     the run, swapped back under FILE (and the run says FILE changed).
//                                   FILE: new text   .bak: old text         .tmp: old text
//                                   FILE: new text   .bak: old text         .tmp: none
//     Where the file system cannot swap two names, FILE.tmp is renamed over FILE right after
//     the check: a save in the moment between the two is lost to FILE.bak, not to nothing.
// 10. fsync the directory, so that the new name survives a power loss.
//
// At every moment FILE holds a whole text, and the old text has a name that survives a power
// loss. When the source was found by walking a tree, every call is made relative to its open
// directory, so a directory swapped for a link during the run is never followed. An interrupt
// (Ctrl-C, SIGTERM, SIGHUP) removes FILE.tmp before the process ends; a killed run leaves it for
// the next run to remove (the old text left there right after the swap is a second name of
// FILE.bak, removed even when FILE then needs no change; without a backup it is that text's only
// name, and the formatter run removes it when its new text is exactly FILE). Without a backup,
// steps 6 to 8 are skipped. On a file system without hard links, step 7 is left out and step 9
// becomes two moves, FILE to FILE.bak and then FILE.tmp to FILE: between them FILE is missing and
// its text is in FILE.bak.
#include "replace/replace.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>

#include "replace/temporaries.h"

namespace {

// How often the source is opened again when its name moved to another file while the lock was
// awaited (another run replaced it); past that, another program keeps replacing it.
constexpr int LOCK_ATTEMPTS = 100;

bool same_file(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool same_times(const struct timespec& a, const struct timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// Whether `now` is the file `then` describes, with the same size and modification time. (Its
// change time moves when it is renamed, so it is compared only while the file keeps its name.)
bool same_content(const struct stat& now, const struct stat& then) {
    return same_file(now, then) && now.st_size == then.st_size &&
           same_times(now.st_mtim, then.st_mtim);
}

// Looks at the entry `name` of the file's directory, through a symbolic link or not.
int look_at(const file_ops& ops, const replacement& file, const std::string& name,
            struct stat* info, bool follow) {
    return ops.fstatat(file.dir_fd, name.c_str(), info, follow ? 0 : AT_SYMLINK_NOFOLLOW);
}

void remove_entry(const file_ops& ops, const replacement& file, const std::string& name) {
    ops.unlinkat(file.dir_fd, name.c_str(), 0);
}

// Opens the file under the source name for reading; gives its descriptor, or -1 with the
// failure in `fault` when it is missing, unreadable or not a regular file (a directory, a FIFO
// or a device is never read).
int open_regular_file(const file_ops& ops, replacement* file, failure* fault) {
    const char* name = file->local.src_name.c_str();
    if (!file->known_regular) {
        if (look_at(ops, *file, file->local.src_name, &file->source_info, true) != 0) {
            *fault = failed(step::open_source, errno);
            return -1;
        }
        if (S_ISDIR(file->source_info.st_mode)) {
            *fault = failed(step::open_source, EISDIR);
            return -1;
        }
        if (!S_ISREG(file->source_info.st_mode)) {
            *fault = failed(step::not_regular);
            return -1;
        }
    }
    // What was opened is looked at once it is locked (a FIFO opens at once, without a writer).
    int flags =
        O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC | (file->known_regular ? O_NOFOLLOW : 0);
    int fd = ops.openat(file->dir_fd, name, flags, 0);
    if (fd < 0) {
        *fault = failed(step::open_source, errno);
    }
    return fd;
}

// Sets the permission bits of the open file `fd`. On a file system without Unix modes (FAT,
// exFAT) they cannot be set, which is no failure: the new file has the access the file system
// gives every file.
bool set_mode(const file_ops& ops, int fd, mode_t mode) {
    return ops.fchmod(fd, mode) == 0 || errno == ENOSYS || errno == ENOTSUP || errno == EPERM;
}

// Takes the lock on the open source, going on after interruptions.
int lock_source(const file_ops& ops, int fd, bool wait) {
    int result;
    while ((result = ops.flock(fd, wait ? LOCK_EX : LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
    }
    return result;
}

// Whether deleting the old backup, `backup_entry`, would delete the source's text: the backup
// is the file the source name leads to through a symbolic link. A second hard link of the
// source is only another name for it and may go.
bool backup_holds_the_source(const file_ops& ops, const replacement& file,
                             const struct stat& backup_entry) {
    struct stat source_entry;
    return same_file(backup_entry, file.source_info) &&
           !(look_at(ops, file, file.local.src_name, &source_entry, false) == 0 &&
             same_file(source_entry, backup_entry));
}

// Looks at the entry `name` itself into `entry`, and at the file it leads to into `file_info`:
// the same look unless the entry is a symbolic link.
bool look_through(const file_ops& ops, const replacement& file, const std::string& name,
                  struct stat* entry, struct stat* file_info) {
    if (look_at(ops, file, name, entry, false) != 0) {
        return false;
    }
    if (!S_ISLNK(entry->st_mode)) {
        *file_info = *entry;
        return true;
    }
    return look_at(ops, file, name, file_info, true) == 0;
}

// Whether the source name still leads to the file that was read, as it was when reading began:
// an editor that saved in place or by rename during the run must not lose its text. Puts in
// `entry` what the name itself is (the file, or a symbolic link to it).
bool source_unchanged(const file_ops& ops, const replacement& file, struct stat* entry) {
    struct stat now;
    const struct stat& then = file.source_info;
    return look_through(ops, file, file.local.src_name, entry, &now) && same_content(now, then) &&
           same_times(now.st_ctim, then.st_ctim);
}

// Whether the entry `name` is the entry `entry` that was under the source name, still leading
// to the file that was read with its text unchanged.
bool entry_is_source(const file_ops& ops, const replacement& file, const std::string& name,
                     const struct stat& entry, struct stat* now) {
    struct stat name_entry;
    return look_through(ops, file, name, &name_entry, now) && same_file(name_entry, entry) &&
           same_content(*now, file.source_info);
}

// Creates the temporary as a new file, removing a leftover of an interrupted run under its name;
// gives its descriptor, or -1 with the failure in `fault`.
int open_new_temporary(const file_ops& ops, const replacement& file, failure* fault) {
    const char* tmp_name = file.local.tmp_name.c_str();
    const int create = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    int fd = ops.openat(file.dir_fd, tmp_name, create, S_IRUSR | S_IWUSR);
    struct stat old_entry;
    if (fd < 0 && errno == EEXIST &&
        look_at(ops, file, file.local.tmp_name, &old_entry, false) == 0) {
        // Removing the source's own entry would leave its text only in this run's memory.
        if (same_file(old_entry, file.source_info)) {
            *fault = failed(step::create_temporary, EEXIST);
            return -1;
        }
        if (ops.unlinkat(file.dir_fd, tmp_name, 0) != 0) {
            *fault = failed(step::create_temporary, errno);
            return -1;
        }
        fd = ops.openat(file.dir_fd, tmp_name, create, S_IRUSR | S_IWUSR);
    }
    if (fd < 0) {
        *fault = failed(step::create_temporary, errno);
    }
    return fd;
}

// Leaves the temporary on disk for the user (a message names it): an interrupt must no longer
// remove it.
void keep_temporary(const replacement& file) {
    settle_temporary(file.names.tmp_name, [] { return true; });
}

// Step 9 without hard links: the source moves to the backup name, then the new text to the
// source name; if the second move fails, the source moves back.
failure move_into_place(const file_ops& ops, replacement* file) {
    const file_names& local = file->local;
    const int dir = file->dir_fd;
    struct stat entry;
    if (!source_unchanged(ops, *file, &entry)) {
        discard_temporary(ops, file);
        return failed(step::source_changed);
    }
    if (move_without_replacing(ops, dir, local.src_name.c_str(), local.bak_name.c_str()) != 0) {
        return failed(step::replace, errno);
    }
    int error = 0;
    bool moved = settle_temporary(file->names.tmp_name, [&] {
        bool done =
            move_without_replacing(ops, dir, local.tmp_name.c_str(), local.src_name.c_str()) == 0;
        error = done ? 0 : errno;
        return done;
    });
    if (moved) {
        return {};
    }
    if (move_without_replacing(ops, dir, local.bak_name.c_str(), local.src_name.c_str()) == 0) {
        return failed(step::replace, error);
    }
    return failed(step::replace_split, error);
}

/// What became of the swap of the temporary and the source.
enum class swap_result {
    done,             ///< the new text has the source name; the old one is under FILE.bak only
    source_changed,   ///< someone saved under the source name: put back, the temporary gone
    saved_text_kept,  ///< someone saved, and their text could not be put back: it is in FILE.tmp
    not_supported,    ///< the file system cannot swap two names
    failed,           ///< the swap failed; errno says why
};

// Swaps the temporary and the source in one step and looks at what came back under the
// temporary's name: only the file that was read, unchanged, may leave the source name.
swap_result swap_into_place(const file_ops& ops, const replacement& file) {
    const char* tmp = file.local.tmp_name.c_str();
    const char* src = file.local.src_name.c_str();
    struct stat entry;
    if (!source_unchanged(ops, file, &entry)) {
        return swap_result::source_changed;
    }
    if (ops.renameat2(file.dir_fd, tmp, src, RENAME_EXCHANGE) != 0) {
        return not_supported_here(errno) ? swap_result::not_supported : swap_result::failed;
    }
    struct stat swapped_out;
    if (entry_is_source(ops, file, file.local.tmp_name, entry, &swapped_out)) {
        remove_entry(ops, file, file.local.tmp_name);  // the old text: under FILE.bak when kept
        return swap_result::done;
    }
    if (ops.renameat2(file.dir_fd, tmp, src, RENAME_EXCHANGE) != 0) {
        return swap_result::saved_text_kept;
    }
    return swap_result::source_changed;
}

// Step 9: the new text takes the source name in one step.
failure rename_into_place(const file_ops& ops, replacement* file) {
    const file_names& local = file->local;
    swap_result result = swap_result::failed;
    int error = 0;
    bool settled = settle_temporary(file->names.tmp_name, [&] {
        result = swap_into_place(ops, *file);
        if (result == swap_result::not_supported) {
            // No swap here: a plain rename right after the check.
            result =
                ops.renameat2(file->dir_fd, local.tmp_name.c_str(), local.src_name.c_str(), 0) == 0
                    ? swap_result::done
                    : swap_result::failed;
        }
        error = result == swap_result::failed ? errno : 0;
        return result == swap_result::done || result == swap_result::saved_text_kept;
    });
    if (settled && result == swap_result::done) {
        return {};
    }
    if (result == swap_result::saved_text_kept) {
        return failed(step::source_changed_kept, error);
    }
    if (file->backup_linked) {
        remove_entry(ops, *file, local.bak_name);  // only a second name of the old text
        file->backup_linked = false;
    }
    if (result == swap_result::source_changed) {
        discard_temporary(ops, file);
        return failed(step::source_changed);
    }
    return failed(step::replace, error);
}

}  // namespace

void name_replacement(replacement* file, const std::string& source, int dir_fd,
                      const std::string& local_source) {
    file->names = names_for(source);
    file->dir_fd = dir_fd;
    file->local = dir_fd == AT_FDCWD ? file->names : names_for(local_source);
}

failure open_locked_source(const file_ops& ops, replacement* file, bool wait) {
    for (int attempt = 0; attempt < LOCK_ATTEMPTS; ++attempt) {
        failure fault;
        int fd = open_regular_file(ops, file, &fault);
        if (fd < 0) {
            return fault;
        }
        struct stat now;
        if (lock_source(ops, fd, wait) != 0 || ops.fstat(fd, &file->source_info) != 0) {
            fault = failed(step::open_source, errno);
        } else if (!S_ISREG(file->source_info.st_mode)) {
            fault = failed(step::not_regular);
        }
        if (fault) {
            ops.close(fd);
            return fault;
        }
        if (look_at(ops, *file, file->local.src_name, &now, true) == 0 &&
            same_file(now, file->source_info)) {
            file->source_fd = fd;
            return {};
        }
        ops.close(fd);  // replaced while the lock was awaited: take the file it is now
    }
    return failed(step::open_source, EAGAIN);
}

standard_streams identify_streams(const file_ops& ops) {
    standard_streams streams;
    for (int stream : {1, 2}) {
        streams.known[stream - 1] = ops.fstat(stream, &streams.info[stream - 1]) == 0;
    }
    return streams;
}

failure refuse_streams_to_source(const standard_streams& streams, const replacement& file) {
    for (int stream : {1, 2}) {
        if (streams.known[stream - 1] && same_file(streams.info[stream - 1], file.source_info)) {
            failure fault = failed(step::stream_is_source);
            fault.stream = stream;
            return fault;
        }
    }
    return {};
}

failure create_temporary(const file_ops& ops, replacement* file) {
    const struct stat& source_info = file->source_info;
    failure fault;
    // Made and recorded in one step: an interrupt finds it recorded, or finds no file.
    int fd = create_held_temporary(file->names.tmp_name,
                                   [&] { return open_new_temporary(ops, *file, &fault); });
    if (fd < 0) {
        return fault;
    }
    file->output_fd = fd;
    // Owner first: changing the owner may clear the set-user-ID and set-group-ID bits. Where the
    // group cannot be kept, the file stays in this user's group, which must get no access.
    mode_t mode = source_info.st_mode & 07777;
    if (ops.fchown(fd, source_info.st_uid, source_info.st_gid) != 0 &&
        ops.fchown(fd, static_cast<uid_t>(-1), source_info.st_gid) != 0) {
        mode &= ~static_cast<mode_t>(S_IRWXG | S_ISGID);
    }
    file->mode = mode;
    if (!set_mode(ops, fd, mode)) {
        int error = errno;
        discard_temporary(ops, file);
        return failed(step::create_temporary, error);
    }
    if (ops.copy_xattrs(file->source_fd, fd) != 0 || ops.copy_acl(file->source_fd, fd) != 0) {
        int error = errno;
        discard_temporary(ops, file);
        return failed(step::create_temporary, error);
    }
    if ((mode & S_IRWXG) != (source_info.st_mode & S_IRWXG)) {
        // The ACL copied brought its group bits back: clear them again (with an ACL, that
        // clears its mask, which only narrows what the named entries allow).
        if (!set_mode(ops, fd, mode)) {
            int error = errno;
            discard_temporary(ops, file);
            return failed(step::create_temporary, error);
        }
    }
    return {};
}

failure make_temporary_durable(const file_ops& ops, replacement* file) {
    int error = 0;
    if ((file->mode & (S_ISUID | S_ISGID)) != 0 && !set_mode(ops, file->output_fd, file->mode)) {
        error = errno;  // a write by anyone but root cleared them: they are set again
    }
    if (error == 0 && ops.fsync(file->output_fd) != 0) {
        error = errno;
    }
    if (ops.close(file->output_fd) != 0 && error == 0) {
        error = errno;
    }
    file->output_fd = -1;
    if (error != 0) {
        discard_temporary(ops, file);
        return failed(step::write_temporary, error);
    }
    return {};
}

failure link_backup(const file_ops& ops, replacement* file) {
    struct stat entry;
    if (!source_unchanged(ops, *file, &entry)) {
        discard_temporary(ops, file);
        return failed(step::source_changed);
    }
    if (!file->keep_backup) {
        return {};
    }
    const file_names& local = file->local;
    struct stat backup_entry;
    if (look_at(ops, *file, local.bak_name, &backup_entry, false) == 0 &&
        !backup_holds_the_source(ops, *file, backup_entry)) {
        remove_entry(ops, *file, local.bak_name);
    }
    if (ops.linkat(file->dir_fd, local.src_name.c_str(), local.bak_name.c_str()) != 0) {
        const int error = errno;
        if (no_hard_links_here(error)) {
            file->moving = true;
            return {};
        }
        // A text saved under the source's name by rename at that very moment makes the link
        // by name fail (ENOENT): that is a changed source, not a failure to replace.
        struct stat now;
        if (!source_unchanged(ops, *file, &now)) {
            discard_temporary(ops, file);
            return failed(step::source_changed);
        }
        keep_temporary(*file);
        return failed(step::replace, error);  // the backup name is taken, or the disk refuses
    }
    // The link was made by name: it must be the file that was read, not one saved since. The
    // new link moved the file's change time: the later checks compare with the time it has now.
    struct stat linked;
    if (!entry_is_source(ops, *file, local.bak_name, entry, &linked)) {
        remove_entry(ops, *file, local.bak_name);  // a second name of the text saved meanwhile
        discard_temporary(ops, file);
        return failed(step::source_changed);
    }
    file->source_info.st_ctim = linked.st_ctim;
    file->backup_linked = true;
    return {};
}

int sync_source_directory(const file_ops& ops, const replacement& file) {
    if (file.dir_fd != AT_FDCWD) {
        return sync_open_directory(ops, file.dir_fd);
    }
    return sync_parent_directory(ops, file.names.src_name.c_str());
}

failure unlink_backup(const file_ops& ops, replacement* file, int error) {
    remove_entry(ops, *file, file->local.bak_name);  // only a second name of the unchanged source
    file->backup_linked = false;
    keep_temporary(*file);
    return failed(step::replace, error);
}

failure put_in_place(const file_ops& ops, replacement* file) {
    failure fault = file->moving ? move_into_place(ops, file) : rename_into_place(ops, file);
    if (fault.what == step::replace || fault.what == step::replace_split) {
        keep_temporary(*file);
    }
    return fault;
}

failure replace_source(const file_ops& ops, replacement* file) {
    if (failure fault = link_backup(ops, file)) {
        return fault;
    }
    if (file->backup_linked) {
        // The backup name reaches the disk before the rename can: on a file system without a
        // journal the two could land in either order, and the old text would lose its name.
        if (int error = sync_source_directory(ops, *file)) {
            return unlink_backup(ops, file, error);
        }
    }
    if (failure fault = put_in_place(ops, file)) {
        return fault;
    }
    if (int error = sync_source_directory(ops, *file)) {
        return failed(step::sync_directory, error);
    }
    return {};
}

bool remove_swapped_out_temporary(const file_ops& ops, const replacement& file) {
    struct stat temporary, backup;
    if (look_at(ops, file, file.local.tmp_name, &temporary, false) != 0) {
        return false;
    }
    if (S_ISREG(temporary.st_mode) && temporary.st_nlink > 1 &&
        look_at(ops, file, file.local.bak_name, &backup, false) == 0 &&
        same_file(temporary, backup) && !same_file(temporary, file.source_info)) {
        remove_entry(ops, file, file.local.tmp_name);
        return false;
    }
    return true;
}

int open_lone_temporary(const file_ops& ops, const replacement& file, struct stat* info) {
    struct stat entry;
    if (look_at(ops, file, file.local.tmp_name, &entry, false) != 0 || !S_ISREG(entry.st_mode) ||
        entry.st_nlink != 1 || entry.st_uid != file.source_info.st_uid ||
        same_file(entry, file.source_info)) {
        return -1;
    }
    const int flags = O_RDONLY | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC;
    int fd = ops.openat(file.dir_fd, file.local.tmp_name.c_str(), flags, 0);
    if (fd >= 0 && (ops.fstat(fd, info) != 0 || !same_content(*info, entry))) {
        ops.close(fd);  // replaced between the look and the open
        fd = -1;
    }
    return fd;
}

void remove_lone_temporary(const file_ops& ops, const replacement& file, const struct stat& info) {
    struct stat entry;
    if (look_at(ops, file, file.local.tmp_name, &entry, false) == 0 && same_content(entry, info)) {
        remove_entry(ops, file, file.local.tmp_name);
    }
}

void discard_temporary(const file_ops& ops, replacement* file) {
    if (file->output_fd >= 0) {
        ops.close(file->output_fd);
        file->output_fd = -1;
    }
    settle_temporary(file->names.tmp_name, [&] {
        remove_entry(ops, *file, file->local.tmp_name);
        return true;
    });
}

void release_source(const file_ops& ops, replacement* file) {
    if (file->source_fd >= 0) {
        ops.close(file->source_fd);
        file->source_fd = -1;
    }
}
