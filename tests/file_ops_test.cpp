#include "replace/file_ops.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "fake_disk.h"
#include "test_support.h"

namespace {

class FileOps : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = make_scratch_dir();
        from_ = dir_ + "/from";
        to_ = dir_ + "/to";
        write_file(from_, "moved text");
        ops_ = &install_fake_disk();
    }
    void TearDown() override { remove_tree(dir_); }
    int move() { return move_without_replacing(*ops_, AT_FDCWD, from_.c_str(), to_.c_str()); }
    // The move onto a free name succeeds: the text is under the new name only.
    void expect_moves() {
        ASSERT_EQ(move(), 0);
        EXPECT_FALSE(entry_exists(from_));
        EXPECT_EQ(read_file(to_), "moved text");
    }
    // The move refuses a name that is taken, changing nothing.
    void expect_refuses_a_taken_name() {
        write_file(to_, "kept text");
        EXPECT_EQ(move(), -1);
        EXPECT_EQ(errno, EEXIST);
        EXPECT_EQ(read_file(from_), "moved text");
        EXPECT_EQ(read_file(to_), "kept text");
    }
    // The move refuses a name that is taken, changing nothing, then moves onto it once it is
    // free.
    void expect_moves_onto_a_free_name_only() {
        expect_refuses_a_taken_name();
        unlink(to_.c_str());
        expect_moves();
    }
    std::string dir_, from_, to_;
    const file_ops* ops_ = nullptr;
};

TEST_F(FileOps, MovesOntoAFreeName) {
    expect_moves();
}

TEST_F(FileOps, NeverReplacesAnExistingName) {
    expect_refuses_a_taken_name();
}

TEST_F(FileOps, FallsBackToLinkWhereNoReplaceRenameIsMissing) {
    for (int error : {EINVAL, ENOSYS, ENOTSUP}) {
        SCOPED_TRACE(error);
        install_fake_disk();
        fail_call(disk_call::rename_noreplace, "", error);
        expect_moves_onto_a_free_name_only();
        EXPECT_GE(call_count(disk_call::link, "/from"), 2);
        rename(to_.c_str(), from_.c_str());
    }
}

TEST_F(FileOps, FallbackUndoesTheLinkWhenTheOldNameStays) {
    fail_call(disk_call::rename_noreplace, "", EINVAL);
    fail_call(disk_call::unlink, "/from", EBUSY);
    EXPECT_EQ(move(), -1);
    EXPECT_EQ(errno, EBUSY);
    EXPECT_EQ(read_file(from_), "moved text");
    EXPECT_FALSE(entry_exists(to_));
}

TEST_F(FileOps, OtherRenameFailuresAreNotRetried) {
    fail_call(disk_call::rename_noreplace, "", EACCES);
    EXPECT_EQ(move(), -1);
    EXPECT_EQ(errno, EACCES);
    EXPECT_EQ(call_count(disk_call::link, ""), 0);
    EXPECT_TRUE(entry_exists(from_));
}

// exFAT and FAT: no no-replace rename and no hard links. The move is a plain rename once the
// new name is seen to be free, and never replaces what is there.
TEST_F(FileOps, WithoutHardLinksTheMoveRenamesOntoAFreeNameOnly) {
    fail_call(disk_call::rename_noreplace, "", EINVAL);
    fail_call(disk_call::link, "", EPERM);
    expect_moves_onto_a_free_name_only();
    EXPECT_EQ(call_count(disk_call::rename, "/from"), 1);
}

TEST_F(FileOps, WriteAllGoesOnAfterShortWritesAndInterruptionsAndReportsFailure) {
    int fd = ops_->open(to_.c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    limit_writes(2);  // a file system that takes two bytes a call
    fail_call(disk_call::write, "/to", EINTR, 0, 2);
    EXPECT_EQ(write_all(*ops_, fd, "abcde", 5), 0);
    EXPECT_EQ(call_count(disk_call::write, "/to"), 5);  // two interrupted, then 2 + 2 + 1
    fail_call(disk_call::write, "/to", ENOSPC);
    EXPECT_EQ(write_all(*ops_, fd, "def", 3), ENOSPC);
    ops_->close(fd);
    EXPECT_EQ(read_file(to_), "abcde");
}

// The directory of the entry is synced, whichever form the name has; a directory that cannot be
// synced is reported, one whose file system cannot sync directories is not.
TEST_F(FileOps, SyncsTheDirectoryThatHoldsTheEntry) {
    struct {
        std::string path;
        std::string directory;
    } const cases[] = {
        {dir_ + "/to", dir_},
        {"to", "."},
        {"/to", "/"},
        {dir_ + "/sub/deeper/to", dir_ + "/sub/deeper"},
    };
    ASSERT_EQ(mkdir((dir_ + "/sub").c_str(), 0700), 0);
    ASSERT_EQ(mkdir((dir_ + "/sub/deeper").c_str(), 0700), 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        install_fake_disk();
        EXPECT_EQ(sync_parent_directory(*ops_, c.path.c_str()), 0);
        ASSERT_EQ(recorded_calls().size(), 3u);  // open, fsync, close
        EXPECT_EQ(recorded_calls()[1].call, disk_call::fsync);
        EXPECT_EQ(recorded_calls()[1].path, c.directory);
    }
    fail_call(disk_call::fsync, dir_, EIO);
    EXPECT_EQ(sync_parent_directory(*ops_, to_.c_str()), EIO);
    install_fake_disk();
    fail_call(disk_call::fsync, dir_, EINVAL);
    EXPECT_EQ(sync_parent_directory(*ops_, to_.c_str()), 0);
}

}  // namespace
