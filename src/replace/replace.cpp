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
//  9. Rename FILE.tmp over FILE in one step.
//                                   FILE: new text   .bak: old text         .tmp: none
// 10. fsync the directory, so that the new name survives a power loss.
//
// At every moment FILE holds a whole text, and the old text has a name that survives a power
// loss. An interrupt (Ctrl-C, SIGTERM, SIGHUP) removes FILE.tmp before the process ends; a
// killed run leaves it for the next run to remove. Without a backup, steps 6 to 8 are skipped.
// On a file system without hard links, step 7 is left out and step 9 becomes two moves, FILE to
// FILE.bak and then FILE.tmp to FILE: between them FILE is missing and its text is in FILE.bak.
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

// Opens the file under the source name for reading; gives its descriptor, or -1 with the
// failure in `fault` when it is missing, unreadable or not a regular file (a directory, a FIFO
// or a device is never read).
int open_regular_file(const file_ops& ops, const char* name, bool known_regular, struct stat* info,
                      failure* fault) {
    if (!known_regular) {
        if (ops.stat(name, info) != 0) {
            *fault = failed(step::open_source, errno);
            return -1;
        }
        if (S_ISDIR(info->st_mode)) {
            *fault = failed(step::open_source, EISDIR);
            return -1;
        }
        if (!S_ISREG(info->st_mode)) {
            *fault = failed(step::not_regular);
            return -1;
        }
    }
    // What was opened is looked at once it is locked (a FIFO opens at once, without a writer).
    int fd = ops.open(name, O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC, 0);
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
// is the file the source name leads to through a symbolic link. A second hard link of the source is
// only another name for it and may go.
bool backup_holds_the_source(const file_ops& ops, const replacement& file,
                             const struct stat& backup_entry) {
    struct stat source_entry;
    return same_file(backup_entry, file.source_info) &&
           !(ops.lstat(file.names.src_name.c_str(), &source_entry) == 0 &&
             same_file(source_entry, backup_entry));
}

// Whether the source name still leads to the file that was read, as it was when reading began:
// an editor that saved in place or by rename during the run must not lose its text.
bool source_unchanged(const file_ops& ops, const replacement& file) {
    struct stat now;
    const struct stat& then = file.source_info;
    return ops.stat(file.names.src_name.c_str(), &now) == 0 && same_file(now, then) &&
           now.st_size == then.st_size && same_times(now.st_mtim, then.st_mtim) &&
           same_times(now.st_ctim, then.st_ctim);
}

// Creates the temporary as a new file, removing a leftover of an interrupted run under its name;
// gives its descriptor, or -1 with the failure in `fault`.
int open_new_temporary(const file_ops& ops, const replacement& file, failure* fault) {
    const char* tmp_name = file.names.tmp_name.c_str();
    const int create = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    int fd = ops.open(tmp_name, create, S_IRUSR | S_IWUSR);
    struct stat old_entry;
    if (fd < 0 && errno == EEXIST && ops.lstat(tmp_name, &old_entry) == 0) {
        // Removing the source's own entry would leave its text only in this run's memory.
        if (same_file(old_entry, file.source_info)) {
            *fault = failed(step::create_temporary, EEXIST);
            return -1;
        }
        if (ops.unlink(tmp_name) != 0) {
            *fault = failed(step::create_temporary, errno);
            return -1;
        }
        fd = ops.open(tmp_name, create, S_IRUSR | S_IWUSR);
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
failure move_into_place(const file_ops& ops, const replacement& file) {
    const file_names& names = file.names;
    if (move_without_replacing(ops, names.src_name.c_str(), names.bak_name.c_str()) != 0) {
        return failed(step::replace, errno);
    }
    int error = 0;
    bool moved = settle_temporary(names.tmp_name, [&] {
        bool done =
            move_without_replacing(ops, names.tmp_name.c_str(), names.src_name.c_str()) == 0;
        error = done ? 0 : errno;
        return done;
    });
    if (moved) {
        return {};
    }
    if (move_without_replacing(ops, names.bak_name.c_str(), names.src_name.c_str()) == 0) {
        return failed(step::replace, error);
    }
    return failed(step::replace_split, error);
}

// Step 9: the new text takes the source name in one step.
failure rename_into_place(const file_ops& ops, const replacement& file) {
    const file_names& names = file.names;
    int error = 0;
    bool renamed = settle_temporary(names.tmp_name, [&] {
        bool done = ops.rename(names.tmp_name.c_str(), names.src_name.c_str()) == 0;
        error = done ? 0 : errno;
        return done;
    });
    if (renamed) {
        return {};
    }
    if (file.backup_linked) {
        ops.unlink(names.bak_name.c_str());  // only a second name of the unchanged source
    }
    return failed(step::replace, error);
}

}  // namespace

failure open_locked_source(const file_ops& ops, replacement* file, bool wait) {
    const char* name = file->names.src_name.c_str();
    for (int attempt = 0; attempt < LOCK_ATTEMPTS; ++attempt) {
        failure fault;
        int fd = open_regular_file(ops, name, file->known_regular, &file->source_info, &fault);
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
        if (ops.stat(name, &now) == 0 && same_file(now, file->source_info)) {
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
    if (!source_unchanged(ops, *file)) {
        discard_temporary(ops, file);
        return failed(step::source_changed);
    }
    if (!file->keep_backup) {
        return {};
    }
    const file_names& names = file->names;
    struct stat backup_entry;
    if (ops.lstat(names.bak_name.c_str(), &backup_entry) == 0 &&
        !backup_holds_the_source(ops, *file, backup_entry)) {
        ops.unlink(names.bak_name.c_str());
    }
    if (ops.link(names.src_name.c_str(), names.bak_name.c_str()) != 0) {
        if (no_hard_links_here(errno)) {
            file->moving = true;
            return {};
        }
        keep_temporary(*file);
        return failed(step::replace, errno);  // the backup name is taken, or the disk refuses
    }
    file->backup_linked = true;
    return {};
}

failure unlink_backup(const file_ops& ops, replacement* file, int error) {
    ops.unlink(file->names.bak_name.c_str());  // only a second name of the unchanged source
    file->backup_linked = false;
    keep_temporary(*file);
    return failed(step::replace, error);
}

failure put_in_place(const file_ops& ops, replacement* file) {
    failure fault = file->moving ? move_into_place(ops, *file) : rename_into_place(ops, *file);
    if (fault) {
        keep_temporary(*file);
    }
    return fault;
}

failure replace_source(const file_ops& ops, replacement* file) {
    if (failure fault = link_backup(ops, file)) {
        return fault;
    }
    const char* directory_entry = file->names.src_name.c_str();
    if (file->backup_linked) {
        // The backup name reaches the disk before the rename can: on a file system without a
        // journal the two could land in either order, and the old text would lose its name.
        if (int error = sync_parent_directory(ops, directory_entry)) {
            return unlink_backup(ops, file, error);
        }
    }
    if (failure fault = put_in_place(ops, file)) {
        return fault;
    }
    if (int error = sync_parent_directory(ops, directory_entry)) {
        return failed(step::sync_directory, error);
    }
    return {};
}

void discard_temporary(const file_ops& ops, replacement* file) {
    if (file->output_fd >= 0) {
        ops.close(file->output_fd);
        file->output_fd = -1;
    }
    settle_temporary(file->names.tmp_name, [&] {
        ops.unlink(file->names.tmp_name.c_str());
        return true;
    });
}

void release_source(const file_ops& ops, replacement* file) {
    if (file->source_fd >= 0) {
        ops.close(file->source_fd);
        file->source_fd = -1;
    }
}
