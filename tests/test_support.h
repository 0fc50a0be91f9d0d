// Helpers shared by the tests: scratch directories, whole-file reads and writes, and running
// lines through the indenter as the driver does.
#ifndef BRAXLE_TESTS_TEST_SUPPORT_H_
#define BRAXLE_TESTS_TEST_SUPPORT_H_

#include <functional>
#include <string>
#include <vector>

/// The banner every run writes first on standard error, and the last text of every error exit.
extern const char BANNER[];
extern const char PRESS_RETURN[];

/// What an error exit writes on standard error: the banner, `texts`, then the prompt.
std::string error_output(const std::string& texts);

/// The message for a replacement that failed with the new text left under `tmp`.
std::string new_text_kept_message(const std::string& src, const std::string& tmp);

/// A small source and what the tool makes of it.
extern const char OLD_TEXT[];
extern const char NEW_TEXT[];

/// `text` written `times` times in a row.
std::string repeat_text(const std::string& text, int times);

/// A new empty directory under the system's temporary directory, removed with its contents by
/// remove_tree at the end of the test that made it.
std::string make_scratch_dir();

/// Removes `path` and everything under it.
void remove_tree(const std::string& path);

/// The whole content of the file at `path`; fails the test when it cannot be read.
std::string read_file(const std::string& path);

/// Creates or truncates `path` with `content`.
void write_file(const std::string& path, const std::string& content);

/// Creates or truncates `path` with `content` early in a second of the wall clock (waiting for
/// the next second when half of this one is gone), so that the file times of an edit made soon
/// after fall in the same second.
void write_file_early_in_a_second(const std::string& path, const std::string& content);

/// Takes `round`, which gives whether its edit fell in the same second as its file's write,
/// again (at most five times) until one does: on a loaded machine the edit may fall in the next
/// second, which any check sees. Gives whether a round made the case.
bool in_one_second(const std::function<bool()>& round);

/// Rewrites the file at `path` in place (the same inode) with `content`, as an editor saving
/// without a rename does, once the clock that file times come from has moved past the file's;
/// with `times_put_back`, its access and modification times are then set back to what they
/// were, as some tools do, so that only its status-change time tells of the edit.
void rewrite_in_place(const std::string& path, const std::string& content, bool times_put_back);

/// True when a directory entry (of any kind, a dangling link too) exists at `path`.
bool entry_exists(const std::string& path);

/// The names in directory `path`, sorted.
std::vector<std::string> list_dir(const std::string& path);

/// What re-indenting `text` from a fresh run state gives: the written text and the trace. Lines
/// are split after each newline, as the driver reads them.
struct indent_result {
    std::string output;
    std::string trace;
};
indent_result reindent_text(const std::string& text, bool bare_blank_lines = false);

/// Calls `main_like` with `args` as its argument vector, after the program name "braxle".
int call_with_args(std::vector<std::string> args,
                   const std::function<int(int argc, char** argv)>& main_like);

/// A pseudo-terminal in raw mode (bytes pass as they are typed) with `rows` rows: `terminal` is
/// the side a test types into and reads from, `screen` the side a run gets as a standard stream.
/// Gives false (with the test failed) when none can be had.
bool open_terminal(int* terminal, int* screen, unsigned short rows = 24);

/// The content of the fixture file `name` in the tests' fixture directory.
std::string read_fixture(const std::string& name);

#endif  // BRAXLE_TESTS_TEST_SUPPORT_H_
