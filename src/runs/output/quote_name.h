// File names as the run prints them on standard output, where a reader splits the output into
// names (--check) or reads each name back from a diff header (--diff): a name that holds a
// newline, a tab or a quote must not pass for another name.
#ifndef BRAXLE_RUNS_OUTPUT_QUOTE_NAME_H_
#define BRAXLE_RUNS_OUTPUT_QUOTE_NAME_H_

#include <string>
#include <string_view>

/// `name` as git writes paths (core.quotePath): in double quotes with C escapes (\a \b \t \n \v
/// \f \r \" \\, and \ooo for any other byte) when it holds a control character, a double quote,
/// a backslash or a byte of 0x80 or more; otherwise as it is.
std::string quoted_name(std::string_view name);

/// Whether `text` can be shown on a terminal as it is: it holds no control character (C0, DEL,
/// or C1 as a byte or as UTF-8) and is valid UTF-8, so that no byte of it can move the cursor,
/// change colours or start an escape sequence.
bool terminal_safe(std::string_view text);

/// A name from a file or from the disk as a message on standard error shows it: as it is when
/// it is terminal_safe, else quoted as quoted_name quotes (every byte outside ASCII escaped).
std::string message_name(std::string_view name);

/// A text from a file or the command line shown within a message: in single quotes when it is
/// terminal_safe, else in double quotes with C escapes, as quoted_name quotes.
std::string message_quote(std::string_view text);

/// `text` with every byte that is not terminal_safe written as a C escape (\n, \033, \302),
/// for text from another program shown within a message.
std::string message_text(std::string_view text);

/// Reads a name as git writes it in a patch's header, quoted or not, from the start of `text`:
/// gives false when a quoted name is malformed. An unquoted name ends at a tab (git adds one
/// after a name that holds a space) or at the end of `text`.
bool unquoted_name(std::string_view text, std::string* name);

/// What --check prints for a file that would change: the name quoted as quoted_name does and a
/// newline or, with `nul_ended` (-z), the name as it is and a NUL byte.
std::string check_entry(std::string_view name, bool nul_ended);

/// The two header lines of a file's diff, "--- NAME\n+++ NAME\n", with NAME in the form both
/// patch -p0 and git apply -p0 read back as `name`: a plain name as it is; a name with a space
/// followed by a tab, which ends it; a name quoted_name quotes, or one that starts or ends with
/// a space, quoted.
std::string diff_header(std::string_view name);

#endif  // BRAXLE_RUNS_OUTPUT_QUOTE_NAME_H_
