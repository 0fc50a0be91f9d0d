#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include "fake_disk.h"
#include "runs/classic/classic_run.h"
#include "test_support.h"

namespace {

// Runs the tool in this process on a source in a scratch directory, through the fake disk.
class Run : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = make_scratch_dir();
        src_ = dir_ + "/prog.c";
        tmp_ = src_ + ".tmp";
        bak_ = src_ + ".bak";
        write_file(src_, OLD_TEXT);
        fresh_disk();
    }
    void TearDown() override { remove_tree(dir_); }
    // A fake disk with nothing planned, run from a terminal, as a person at the keyboard does.
    void fresh_disk() {
        ops_ = &install_fake_disk();
        set_stdin_terminal(true);
    }
    int run(const std::vector<std::string>& args) { return run_classic(*ops_, args.at(0)); }
    int run_on_source() { return run({src_}); }
    std::vector<std::string> names() { return list_dir(dir_); }

    std::string dir_, src_, tmp_, bak_;
    const file_ops* ops_ = nullptr;
};

TEST_F(Run, CompletedRunReplacesTheSourceAndKeepsTheBackup) {
    write_file(bak_, "older backup");
    EXPECT_EQ(run_on_source(), 0);
    EXPECT_EQ(captured_stderr(), BANNER);
    EXPECT_EQ(captured_stdout(), "int f()\n{\n return 0;\n}\n");
    EXPECT_EQ(read_file(src_), NEW_TEXT);
    EXPECT_EQ(read_file(bak_), OLD_TEXT);
    EXPECT_EQ(names(), (std::vector<std::string>{"prog.c", "prog.c.bak"}));
    EXPECT_EQ(stdin_reads(), 0);
    EXPECT_EQ(call_count(disk_call::fsync, ".tmp"), 1);
    EXPECT_EQ(call_count(disk_call::fsync, dir_), 2);  // after the backup link, after the rename
    EXPECT_EQ(call_count(disk_call::flock, "prog.c"), 1);
}

// The new text is durable before anything puts it in place, the backup name is durable before
// the rename could reach the disk ahead of it, and the directory is synced after the rename.
TEST_F(Run, DurableStepsComeInOrder) {
    EXPECT_EQ(run_on_source(), 0);
    std::vector<std::string> steps;
    for (const recorded_call& step : durable_steps()) {
        steps.push_back(step.call == disk_call::fsync  ? "fsync " + step.path
                        : step.call == disk_call::link ? "link " + step.path + " " + step.to
                                                       : "rename " + step.path + " " + step.to);
    }
    EXPECT_EQ(steps, (std::vector<std::string>{"fsync " + tmp_, "link " + src_ + " " + bak_,
                                               "fsync " + dir_, "rename " + tmp_ + " " + src_,
                                               "fsync " + dir_}));
}

// The wait for the Enter key is for a person at a terminal; a script's standard input is never
// read, so that the names it feeds to the next command stay whole.
TEST_F(Run, ErrorExitWaitsForAKeyOnlyAtATerminal) {
    for (bool terminal : {true, false}) {
        SCOPED_TRACE(terminal);
        fresh_disk();
        set_stdin_terminal(terminal);
        EXPECT_EQ(run({dir_ + "/missing.c"}), 1);
        EXPECT_EQ(captured_stderr(),
                  error_output("** error ** can't open the file <" + dir_ + "/missing.c>\n"));
        EXPECT_EQ(stdin_reads(), terminal ? 1 : 0);
    }
}

// Each failure leaves the source as it was, removes the temporary file and makes no backup.
TEST_F(Run, FailuresBeforeTheReplacementLeaveTheSourceAlone) {
    const std::string create_error = "** error ** can't open new file\n";
    const std::string write_error = "** error ** can't write new file\n";
    struct {
        const char* name;
        disk_call call;
        const char* suffix;
        int error;
        std::string texts;
    } const cases[] = {
        {"source cannot be opened", disk_call::open, "prog.c", EACCES,
         "** error ** can't open the file <" + src_ + ">\n"},
        {"source read fails", disk_call::read, "prog.c", EIO,
         "** error ** can't read the file <" + src_ + ">\n"},
        {"temporary cannot be created", disk_call::open, ".tmp", ENOSPC, create_error},
        {"permission bits cannot be set", disk_call::fchmod, ".tmp", EIO, create_error},
        {"disk full", disk_call::write, ".tmp", ENOSPC, write_error},
        {"file size limit", disk_call::write, ".tmp", EFBIG, write_error},
        {"fsync fails", disk_call::fsync, ".tmp", EIO, write_error},
        {"close fails", disk_call::close, ".tmp", EIO, write_error},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fresh_disk();
        fail_call(c.call, c.suffix, c.error);
        EXPECT_EQ(run_on_source(), 1);
        EXPECT_EQ(captured_stderr(), error_output(c.texts));
        EXPECT_EQ(stdin_reads(), 1);
        EXPECT_EQ(read_file(src_), OLD_TEXT);
        EXPECT_EQ(names(), std::vector<std::string>{"prog.c"});
    }
}

TEST_F(Run, OwnerThatCannotBeSetIsNoFailure) {
    fail_call(disk_call::fchown, ".tmp", EPERM);
    EXPECT_EQ(run_on_source(), 0);
    EXPECT_EQ(read_file(src_), NEW_TEXT);
    EXPECT_EQ(call_count(disk_call::fchown, ".tmp"), 2);  // then the group alone
}

TEST_F(Run, ExistingTemporaryThatCannotBeRemovedGivesCreateError) {
    write_file(tmp_, "someone's file");
    fail_call(disk_call::unlink, ".tmp", EBUSY);
    EXPECT_EQ(run_on_source(), 1);
    EXPECT_EQ(captured_stderr(), error_output("** error ** can't open new file\n"));
    EXPECT_EQ(read_file(tmp_), "someone's file");
    EXPECT_EQ(read_file(src_), OLD_TEXT);
}

// Each failure of the replacement leaves the old text under the source name and the new text
// in the temporary file, and says so.
TEST_F(Run, ReplacementFailuresKeepTheNewTextInTemporary) {
    struct planned_failure {
        disk_call call;
        const char* suffix;
        int error;
        int skip = 0;
    };
    struct {
        const char* name;
        std::vector<planned_failure> failures;
        const char* backup_after;  // nullptr: no backup left
    } const cases[] = {
        {"backup link cannot be made", {{disk_call::link, "prog.c", EIO}}, nullptr},
        {"old backup cannot be deleted", {{disk_call::unlink, ".bak", EBUSY}}, "older backup"},
        {"temporary cannot take the source name",
         {{disk_call::rename_exchange, ".tmp", EIO}},
         nullptr},
        {"no swap of two names here, and the rename fails",
         {{disk_call::rename_exchange, ".tmp", EINVAL}, {disk_call::rename, ".tmp", EIO}},
         nullptr},
        {"backup link cannot be made durable", {{disk_call::fsync, "", EIO, 1}}, nullptr},
        {"no hard links, source cannot move",
         {{disk_call::link, "prog.c", EPERM}, {disk_call::rename_noreplace, "prog.c", EIO}},
         nullptr},
        {"no hard links, temporary cannot move: the source is moved back",
         {{disk_call::link, "prog.c", EPERM}, {disk_call::rename_noreplace, ".tmp", EIO}},
         nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(src_, OLD_TEXT);
        write_file(bak_, "older backup");
        fresh_disk();
        for (const planned_failure& failure : c.failures) {
            fail_call(failure.call, failure.suffix, failure.error, failure.skip);
        }
        EXPECT_EQ(run_on_source(), 1);
        EXPECT_EQ(captured_stderr(), error_output(new_text_kept_message(src_, tmp_)));
        EXPECT_EQ(read_file(src_), OLD_TEXT);
        EXPECT_EQ(read_file(tmp_), NEW_TEXT);
        if (c.backup_after != nullptr) {
            EXPECT_EQ(read_file(bak_), c.backup_after);
        } else {
            EXPECT_FALSE(entry_exists(bak_));
        }
        unlink(tmp_.c_str());
        unlink(bak_.c_str());
    }
}

// One rule for the temporary: after any failing step it is gone, unless the message says the
// new text is in it; and the source always keeps its old text.
TEST_F(Run, TemporaryStaysExactlyWhenTheMessageNamesIt) {
    struct {
        const char* name;
        disk_call call;
        const char* suffix;
        int skip;
    } const steps[] = {
        {"create", disk_call::open, ".tmp", 0},
        {"mode", disk_call::fchmod, ".tmp", 0},
        {"attributes", disk_call::copy_xattrs, ".tmp", 0},
        {"ACL", disk_call::copy_acl, ".tmp", 0},
        {"write", disk_call::write, ".tmp", 0},
        {"fsync", disk_call::fsync, ".tmp", 0},
        {"close", disk_call::close, ".tmp", 0},
        {"source checked unchanged", disk_call::lstat, "prog.c", 0},
        {"backup link", disk_call::link, "prog.c", 0},
        {"directory sync after the link", disk_call::fsync, "", 1},
        {"swap", disk_call::rename_exchange, ".tmp", 0},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        write_file(src_, OLD_TEXT);
        unlink(bak_.c_str());
        unlink(tmp_.c_str());
        fresh_disk();
        fail_call(step.call, step.suffix, EIO, step.skip, 1);
        EXPECT_EQ(run_on_source(), 1);
        const bool named = captured_stderr().find("<" + tmp_ + ">") != std::string::npos;
        EXPECT_EQ(entry_exists(tmp_), named) << captured_stderr();
        EXPECT_EQ(read_file(src_), OLD_TEXT);
    }
}

// Where the file system takes no hard links, the source is moved to the backup name and the
// new text to the source name instead.
TEST_F(Run, WithoutHardLinksTheSourceIsMoved) {
    for (int no_link_error : {EPERM, EMLINK, ENOTSUP, ENOSYS}) {
        SCOPED_TRACE(no_link_error);
        write_file(src_, OLD_TEXT);
        fresh_disk();
        fail_call(disk_call::link, "prog.c", no_link_error);
        EXPECT_EQ(run_on_source(), 0);
        EXPECT_EQ(read_file(src_), NEW_TEXT);
        EXPECT_EQ(read_file(bak_), OLD_TEXT);
        EXPECT_EQ(names(), (std::vector<std::string>{"prog.c", "prog.c.bak"}));
        EXPECT_EQ(call_count(disk_call::rename_noreplace, ".tmp"), 1);
    }
}

TEST_F(Run, WhenNothingCanMoveBackBothTextsAreNamed) {
    fail_call(disk_call::link, "prog.c", EPERM);
    fail_call(disk_call::rename_noreplace, ".tmp", EIO);
    fail_call(disk_call::rename_noreplace, ".bak", EIO);
    EXPECT_EQ(run_on_source(), 1);
    EXPECT_EQ(captured_stderr(),
              error_output("** error ** can't replace <" + src_ + ">: its old text is in <" + bak_ +
                           "> and its new text is in <" + tmp_ + ">\n"));
    EXPECT_FALSE(entry_exists(src_));
    EXPECT_EQ(read_file(bak_), OLD_TEXT);
    EXPECT_EQ(read_file(tmp_), NEW_TEXT);
}

// A run stopped after the backup link was made and before the new text took the source name
// leaves the backup as a second link of the source; the next run completes as usual.
TEST_F(Run, BackupLinkedToTheSourceIsReplacedOnTheNextRun) {
    ASSERT_EQ(link(src_.c_str(), bak_.c_str()), 0);
    write_file(tmp_, NEW_TEXT);
    EXPECT_EQ(run_on_source(), 0);
    EXPECT_EQ(read_file(src_), NEW_TEXT);
    EXPECT_EQ(read_file(bak_), OLD_TEXT);
    EXPECT_EQ(names(), (std::vector<std::string>{"prog.c", "prog.c.bak"}));
}

TEST_F(Run, BrokenTraceDoesNotChangeTheResult) {
    fail_call(disk_call::write, "<stdout>", EPIPE);
    EXPECT_EQ(run_on_source(), 0);
    EXPECT_EQ(read_file(src_), NEW_TEXT);
    EXPECT_EQ(read_file(bak_), OLD_TEXT);
    EXPECT_EQ(call_count(disk_call::write, "<stdout>"), 1);  // not tried again
}

TEST_F(Run, RunStateStartsAfreshOnEveryRun) {
    write_file(src_, "{\n{\n/* open\n\"\n");
    EXPECT_EQ(run_on_source(), 0);
    write_file(src_, OLD_TEXT);
    EXPECT_EQ(run_on_source(), 0);
    EXPECT_EQ(read_file(src_), NEW_TEXT);
}

// A file changed by someone else while the run read it (an editor saving in place or by
// rename) is left as they left it, and the run says so.
TEST_F(Run, SourceChangedDuringTheRunIsLeftAlone) {
    const std::string edited = "int f() { return 1; }\n";
    struct {
        const char* name;
        std::function<void()> change;
    } const cases[] = {
        {"saved in place", [&] { write_file(src_, edited); }},
        {"saved by rename",
         [&] {
             write_file(dir_ + "/new", edited);
             rename((dir_ + "/new").c_str(), src_.c_str());
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(src_, OLD_TEXT);
        fresh_disk();
        before_call(disk_call::fsync, ".tmp", c.change);
        EXPECT_EQ(run_on_source(), 1);
        EXPECT_EQ(captured_stderr(),
                  error_output("** error ** <" + src_ +
                               "> changed during the run and is left as it is\n"));
        EXPECT_EQ(read_file(src_), edited);
        EXPECT_EQ(names(), std::vector<std::string>{"prog.c"});
    }
}

// A same-size edit saved in place while the run reads the file is found by its file times: by
// its status-change time when its modification time was put back, and by times that differ
// only within the second when they were left alone. The edit is kept.
TEST_F(Run, SameSizeEditDuringTheRunIsLeftAlone) {
    std::string edited = OLD_TEXT;
    edited[edited.find('0')] = '1';
    for (bool times_put_back : {true, false}) {
        SCOPED_TRACE(times_put_back ? "times put back" : "times left alone");
        bool same_second = in_one_second([&] {
            unlink(bak_.c_str());
            write_file_early_in_a_second(src_, OLD_TEXT);
            struct stat before;
            EXPECT_EQ(stat(src_.c_str(), &before), 0);
            fresh_disk();
            before_call(disk_call::fsync, ".tmp",
                        [&] { rewrite_in_place(src_, edited, times_put_back); });
            EXPECT_EQ(run_on_source(), 1);
            EXPECT_EQ(captured_stderr(),
                      error_output("** error ** <" + src_ +
                                   "> changed during the run and is left as it is\n"));
            EXPECT_EQ(read_file(src_), edited);
            EXPECT_EQ(names(), std::vector<std::string>{"prog.c"});
            struct stat after;
            EXPECT_EQ(stat(src_.c_str(), &after), 0);
            return after.st_ctim.tv_sec == before.st_ctim.tv_sec;
        });
        EXPECT_TRUE(same_second) << "the edit fell in a later second five times: the case was "
                                    "not made";
    }
}

// A run that finds another run's lock waits for it, then takes the file the name leads to now.
TEST_F(Run, SourceReplacedWhileTheLockWasAwaitedIsOpenedAgain) {
    before_call(disk_call::flock, "prog.c", [&] {
        write_file(dir_ + "/new", "{\nx;\n}\n");
        rename((dir_ + "/new").c_str(), src_.c_str());
    });
    EXPECT_EQ(run_on_source(), 0);
    EXPECT_EQ(read_file(src_), "{\n    x;\n}\n");
    EXPECT_EQ(read_file(bak_), "{\nx;\n}\n");
    EXPECT_EQ(call_count(disk_call::flock, "prog.c"), 2);
}

// The new file never gives anyone access the old one did not: where its group cannot be kept,
// the group gets nothing; an ACL that cannot be copied stops the run before anything changes.
TEST_F(Run, AccessIsKeptOrNarrowedNeverWidened) {
    ASSERT_EQ(chmod(src_.c_str(), 0664), 0);
    fail_call(disk_call::fchown, ".tmp", EPERM);
    EXPECT_EQ(run_on_source(), 0);
    struct stat info;
    ASSERT_EQ(stat(src_.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0604u);

    for (disk_call call : {disk_call::copy_acl, disk_call::copy_xattrs}) {
        write_file(src_, OLD_TEXT);
        unlink(bak_.c_str());
        fresh_disk();
        fail_call(call, ".tmp", EPERM);
        EXPECT_EQ(run_on_source(), 1);
        EXPECT_EQ(captured_stderr(), error_output("** error ** can't open new file\n"));
        EXPECT_EQ(read_file(src_), OLD_TEXT);
        EXPECT_EQ(names(), std::vector<std::string>{"prog.c"});
    }
}

// exFAT and FAT: no hard links, no no-replace rename, no Unix modes. The run completes by
// moving, and a mode that cannot be set is no failure.
TEST_F(Run, FileSystemWithoutLinksOrModesIsReplacedByMoving) {
    fail_call(disk_call::link, "", EPERM);
    fail_call(disk_call::rename_noreplace, "", EINVAL);
    fail_call(disk_call::fchmod, ".tmp", ENOSYS);
    fail_call(disk_call::fchown, ".tmp", EPERM);
    EXPECT_EQ(run_on_source(), 0);
    EXPECT_EQ(captured_stderr(), BANNER);
    EXPECT_EQ(read_file(src_), NEW_TEXT);
    EXPECT_EQ(read_file(bak_), OLD_TEXT);
    EXPECT_EQ(names(), (std::vector<std::string>{"prog.c", "prog.c.bak"}));
}

// The replacement happened, but its directory entry may not survive a power loss: said, with
// where both texts are.
TEST_F(Run, DirectorySyncFailingAfterTheRenameIsReported) {
    fail_call(disk_call::fsync, dir_, EIO, 1);
    EXPECT_EQ(run_on_source(), 1);
    EXPECT_EQ(captured_stderr(),
              error_output("** error ** <" + src_ + "> has its new text and <" + bak_ +
                           "> its old one, but the change may not survive a power loss\n"));
    EXPECT_EQ(read_file(src_), NEW_TEXT);
    EXPECT_EQ(read_file(bak_), OLD_TEXT);
}

// A file system that takes two bytes per write still gets the whole new text.
TEST_F(Run, ShortWritesGiveTheWholeText) {
    const std::string source = repeat_text(OLD_TEXT, 50);
    write_file(src_, source);
    limit_writes(2);
    EXPECT_EQ(run_on_source(), 0);
    EXPECT_EQ(read_file(src_), repeat_text(NEW_TEXT, 50));
    EXPECT_EQ(read_file(bak_), source);
}

// A read or a write interrupted by a signal is made again: the whole new text is written.
TEST_F(Run, InterruptedCallsGiveTheWholeText) {
    const std::string source = repeat_text(OLD_TEXT, 50);
    struct {
        const char* name;
        disk_call call;
        const char* suffix;
    } const cases[] = {
        {"first read of the source", disk_call::read, "prog.c"},
        {"first write of the new text", disk_call::write, ".tmp"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(src_, source);
        unlink(bak_.c_str());
        fresh_disk();
        fail_call(c.call, c.suffix, EINTR, 0, 1);
        EXPECT_EQ(run_on_source(), 0);
        EXPECT_EQ(captured_stderr(), BANNER);
        EXPECT_EQ(read_file(src_), repeat_text(NEW_TEXT, 50));
        EXPECT_EQ(read_file(bak_), source);
    }
}

}  // namespace
