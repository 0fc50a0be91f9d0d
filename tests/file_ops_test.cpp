#include "driver/file_ops.h"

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
        install_fake_disk();
    }
    void TearDown() override {
        remove_fake_disk();
        remove_tree(dir_);
    }
    std::string dir_, from_, to_;
};

TEST_F(FileOps, MovesOntoAFreeName) {
    ASSERT_EQ(move_without_replacing(from_.c_str(), to_.c_str()), 0);
    EXPECT_FALSE(entry_exists(from_));
    EXPECT_EQ(read_file(to_), "moved text");
}

TEST_F(FileOps, NeverReplacesAnExistingName) {
    write_file(to_, "kept text");
    EXPECT_EQ(move_without_replacing(from_.c_str(), to_.c_str()), -1);
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(read_file(from_), "moved text");
    EXPECT_EQ(read_file(to_), "kept text");
}

TEST_F(FileOps, FallsBackToLinkWhereNoReplaceRenameIsMissing) {
    for (int error : {EINVAL, ENOSYS}) {
        SCOPED_TRACE(error);
        install_fake_disk();
        fail_call(disk_call::rename_noreplace, "", error);
        write_file(to_, "kept text");
        EXPECT_EQ(move_without_replacing(from_.c_str(), to_.c_str()), -1);
        EXPECT_EQ(read_file(from_), "moved text");
        EXPECT_EQ(read_file(to_), "kept text");

        unlink(to_.c_str());
        ASSERT_EQ(move_without_replacing(from_.c_str(), to_.c_str()), 0);
        EXPECT_FALSE(entry_exists(from_));
        EXPECT_EQ(read_file(to_), "moved text");
        EXPECT_GE(call_count(disk_call::link, "/from"), 2);
        rename(to_.c_str(), from_.c_str());
    }
}

TEST_F(FileOps, FallbackUndoesTheLinkWhenTheOldNameStays) {
    fail_call(disk_call::rename_noreplace, "", EINVAL);
    fail_call(disk_call::unlink, "/from", EBUSY);
    EXPECT_EQ(move_without_replacing(from_.c_str(), to_.c_str()), -1);
    EXPECT_EQ(errno, EBUSY);
    EXPECT_EQ(read_file(from_), "moved text");
    EXPECT_FALSE(entry_exists(to_));
}

TEST_F(FileOps, OtherRenameFailuresAreNotRetried) {
    fail_call(disk_call::rename_noreplace, "", EACCES);
    EXPECT_EQ(move_without_replacing(from_.c_str(), to_.c_str()), -1);
    EXPECT_EQ(errno, EACCES);
    EXPECT_EQ(call_count(disk_call::link, ""), 0);
    EXPECT_TRUE(entry_exists(from_));
}

TEST_F(FileOps, WriteAllGoesOnAfterInterruptionsAndReportsFailure) {
    int fd = disk->open(to_.c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    fail_call(disk_call::write, "/to", EINTR, 0, 2);
    EXPECT_TRUE(write_all(fd, "abc", 3));
    fail_call(disk_call::write, "/to", ENOSPC);
    EXPECT_FALSE(write_all(fd, "def", 3));
    EXPECT_EQ(errno, ENOSPC);
    disk->close(fd);
    EXPECT_EQ(read_file(to_), "abc");
}

}  // namespace
