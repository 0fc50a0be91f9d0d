#include "driver/run.h"

#include <fcntl.h>

#include <cerrno>
#include <string>

#include "driver/file_ops.h"
#include "driver/line_reader.h"
#include "indenter/indenter.h"

namespace {

constexpr char BANNER[] =
    "Braxle : C program source reforming in indentation\n"
    "  -- ver 1.02 6May2003 --\n"
    "  -- four spaces a level, in place --\n";
constexpr char PRESS_RETURN[] = "Press <return key> to terminate\n";
constexpr int EXIT_DONE = 0;
constexpr int EXIT_ERROR = 1;

}  // namespace

/// The line being handled: read into by the driver, cleaned and masked by the indenter.
static char line_buf[LINE_BUF_SIZE];

/// The source as named on the command line, and the names of its temporary and backup files.
static std::string src_name;
static std::string tmp_name;
static std::string bak_name;

static line_reader source_reader;
static text_sink output_sink;
static text_sink trace_output;

// Writes a message to standard error; nothing can be done when that fails.
static void say(const std::string& text) {
    write_all(2, text.data(), text.size());
}

static bool write_to_fd(void* context, const char* bytes, std::size_t count) {
    return write_all(*static_cast<int*>(context), bytes, count);
}

// Reports an error: its texts, the prompt, one read from standard input (the wait for the Enter
// key; it returns at once at the end of input), and the status of an error exit.
static int error_exit(const std::string& texts) {
    sink_flush(&trace_output);
    say(texts);
    say(PRESS_RETURN);
    char key;  // exactly one byte, so that input meant for whatever runs next stays unread
    while (disk->read(0, &key, 1) < 0 && errno == EINTR) {
    }
    return EXIT_ERROR;
}

static bool same_file(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Creates the temporary file as a new file of this run's own, with the source's owner and
// permission bits; gives its descriptor, or -1.
static int create_temporary(const struct stat& source_info) {
    struct stat old_entry;
    if (disk->lstat(tmp_name.c_str(), &old_entry) == 0) {
        // Removing the source's own entry would leave its text only in this run's memory.
        if (same_file(old_entry, source_info) || disk->unlink(tmp_name.c_str()) != 0) {
            return -1;
        }
    }
    int fd = disk->open(tmp_name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                        S_IRUSR | S_IWUSR);
    if (fd < 0) {
        return -1;
    }
    // Owner first: changing the owner may clear the set-user-ID and set-group-ID bits.
    if (disk->fchown(fd, source_info.st_uid, source_info.st_gid) != 0) {
        disk->fchown(fd, static_cast<uid_t>(-1), source_info.st_gid);
    }
    if (disk->fchmod(fd, source_info.st_mode & 07777) != 0) {
        disk->close(fd);
        disk->unlink(tmp_name.c_str());
        return -1;
    }
    return fd;
}

// Removes the incomplete temporary file after a failed run.
static void discard_temporary(int* output_fd) {
    if (*output_fd >= 0) {
        disk->close(*output_fd);
        *output_fd = -1;
    }
    disk->unlink(tmp_name.c_str());
}

// Whether deleting the old backup would delete the source's text: the backup is the file the
// source name leads to through a symbolic link. A second hard link of the source is only
// another name for it and may go.
static bool backup_holds_the_source(const struct stat& source_info) {
    struct stat backup_entry;
    struct stat source_entry;
    return disk->lstat(bak_name.c_str(), &backup_entry) == 0 &&
           same_file(backup_entry, source_info) &&
           !(disk->lstat(src_name.c_str(), &source_entry) == 0 &&
             same_file(source_entry, backup_entry));
}

// Whether a failed link(2) says that this file system, or this file, takes no more hard links.
static bool no_hard_link_here(int error) {
    return error == EPERM || error == EMLINK || error == ENOTSUP || error == EOPNOTSUPP ||
           error == ENOSYS;
}

// The message for a replacement that failed with the source unchanged.
static std::string new_text_kept() {
    return "** error ** can't replace <" + src_name + ">: its new text is in <" + tmp_name + ">\n";
}

// Moves the source to the backup name and the new text to the source name, for file systems
// without hard links; the source name is missing between the two moves.
static int replace_by_moving() {
    if (move_without_replacing(src_name.c_str(), bak_name.c_str()) != 0) {
        return error_exit(new_text_kept());
    }
    if (move_without_replacing(tmp_name.c_str(), src_name.c_str()) != 0) {
        if (move_without_replacing(bak_name.c_str(), src_name.c_str()) == 0) {
            return error_exit(new_text_kept());
        }
        return error_exit("** error ** can't replace <" + src_name + ">: its old text is in <" +
                          bak_name + "> and its new text is in <" + tmp_name + ">\n");
    }
    sync_parent_directory(src_name.c_str());
    return EXIT_DONE;
}

// Puts the new text in the source's place and the old one under the backup name. The old text
// first gets the backup name as a second link, then the new file is renamed over the source in
// one step, so that at every moment, a crash included, the source name holds a whole text.
static int replace_source(const struct stat& source_info) {
    if (!backup_holds_the_source(source_info)) {
        disk->unlink(bak_name.c_str());  // a missing old backup is no failure
    }
    if (disk->link(src_name.c_str(), bak_name.c_str()) != 0) {
        if (no_hard_link_here(errno)) {
            return replace_by_moving();
        }
        return error_exit(new_text_kept());  // the backup name is taken, or the disk refuses
    }
    if (disk->rename(tmp_name.c_str(), src_name.c_str()) != 0) {
        disk->unlink(bak_name.c_str());  // only a second name of the unchanged source
        return error_exit(new_text_kept());
    }
    sync_parent_directory(src_name.c_str());
    return EXIT_DONE;
}

// Opens the source for reading; gives its descriptor, or -1 when it is missing, unreadable or
// not a regular file (a directory, a FIFO or a device is never opened for reading as text).
static int open_source(struct stat* source_info) {
    if (disk->stat(src_name.c_str(), source_info) != 0 || !S_ISREG(source_info->st_mode)) {
        return -1;
    }
    int fd = disk->open(src_name.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC, 0);
    if (fd < 0) {
        return -1;
    }
    if (disk->fstat(fd, source_info) != 0 || !S_ISREG(source_info->st_mode)) {
        disk->close(fd);
        return -1;
    }
    return fd;
}

// Gives the message for a line the reader would not take, or for a failed read.
static std::string read_failure_text(read_result result, unsigned long line_number) {
    switch (result) {
        case read_result::too_long:
            return "** error ** line " + std::to_string(line_number) + " is longer than " +
                   std::to_string(MAX_LINE_CHARS) + " characters\n";
        case read_result::has_nul:
            return "** error ** line " + std::to_string(line_number) + " holds a NUL byte\n";
        default:
            return "** error ** can't read the file <" + src_name + ">\n";
    }
}

// Re-indents the source into the temporary file and makes that file durable; gives 0, or the
// status of the error exit taken (after which the temporary file is gone).
static int write_new_text(int source_fd, int output_fd) {
    sink_open(&output_sink, write_to_fd, &output_fd);
    reader_open(&source_reader, source_fd);
    read_result result;
    while ((result = read_line(&source_reader, line_buf)) == read_result::line) {
        indent_line(line_buf, &output_sink);
        if (output_sink.failed) {
            break;
        }
    }
    disk->close(source_fd);
    if (result != read_result::line && result != read_result::end) {
        discard_temporary(&output_fd);
        return error_exit(read_failure_text(result, source_reader.line_number));
    }
    bool written = sink_flush(&output_sink) && disk->fsync(output_fd) == 0;
    bool closed = disk->close(output_fd) == 0;
    output_fd = -1;
    if (!written || !closed) {
        discard_temporary(&output_fd);
        return error_exit("** error ** can't write new file\n");
    }
    return EXIT_DONE;
}

int run_braxle(int argc, char** argv) {
    static int trace_fd = 1;
    sink_open(&trace_output, write_to_fd, &trace_fd);
    trace_sink = &trace_output;
    reset_indenter_state();

    say(BANNER);
    if (argc != 2) {
        return error_exit("** error ** no FileName !! \n>braxle C_SourceFileName\n");
    }
    src_name = argv[1];
    struct stat source_info;
    int source_fd = open_source(&source_info);
    if (source_fd < 0) {
        return error_exit("** error ** can't open the file <" + src_name + ">\n");
    }
    tmp_name = src_name + ".tmp";
    bak_name = src_name + ".bak";
    int output_fd = create_temporary(source_info);
    if (output_fd < 0) {
        disk->close(source_fd);
        return error_exit("** error ** can't open new file\n");
    }
    int status = write_new_text(source_fd, output_fd);
    sink_flush(&trace_output);
    if (status != EXIT_DONE) {
        return status;
    }
    return replace_source(source_info);
}
