#include "driver/run.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "fake_disk.h"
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
        install_fake_disk();
    }
    void TearDown() override {
        remove_fake_disk();
        remove_tree(dir_);
    }
    int run(std::vector<std::string> args) {
        std::vector<char*> argv;
        args.insert(args.begin(), "braxle");
        for (std::string& arg : args) {
            argv.push_back(arg.data());
        }
        argv.push_back(nullptr);
        return run_braxle(static_cast<int>(args.size()), argv.data());
    }
    int run_on_source() { return run({src_}); }
    std::vector<std::string> names() { return list_dir(dir_); }

    std::string dir_, src_, tmp_, bak_;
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
}

TEST_F(Run, UsageErrorForAnyArgumentCountButOne) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{}, std::vector<std::string>{src_, src_}}) {
        install_fake_disk();
        EXPECT_EQ(run(args), 1);
        EXPECT_EQ(captured_stderr(),
                  error_output("** error ** no FileName !! \n>braxle C_SourceFileName\n"));
        EXPECT_EQ(stdin_reads(), 1);
    }
    EXPECT_EQ(names(), std::vector<std::string>{"prog.c"});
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
        {"permission bits cannot be set", disk_call::fchmod, ".tmp", EPERM, create_error},
        {"disk full", disk_call::write, ".tmp", ENOSPC, write_error},
        {"file size limit", disk_call::write, ".tmp", EFBIG, write_error},
        {"fsync fails", disk_call::fsync, ".tmp", EIO, write_error},
        {"close fails", disk_call::close, ".tmp", EIO, write_error},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        install_fake_disk();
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
    };
    struct {
        const char* name;
        std::vector<planned_failure> failures;
        const char* backup_after;  // nullptr: no backup left
    } const cases[] = {
        {"backup link cannot be made", {{disk_call::link, "prog.c", EIO}}, nullptr},
        {"old backup cannot be deleted", {{disk_call::unlink, ".bak", EBUSY}}, "older backup"},
        {"temporary cannot take the source name", {{disk_call::rename, ".tmp", EIO}}, nullptr},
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
        install_fake_disk();
        for (const planned_failure& failure : c.failures) {
            fail_call(failure.call, failure.suffix, failure.error);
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
        remove_fake_disk();
        unlink(tmp_.c_str());
        unlink(bak_.c_str());
    }
}

// Where the file system takes no hard links, the source is moved to the backup name and the
// new text to the source name instead.
TEST_F(Run, WithoutHardLinksTheSourceIsMoved) {
    for (int no_link_error : {EPERM, EMLINK, ENOTSUP, ENOSYS}) {
        SCOPED_TRACE(no_link_error);
        write_file(src_, OLD_TEXT);
        install_fake_disk();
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

}  // namespace
