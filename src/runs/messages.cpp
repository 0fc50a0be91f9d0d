/*
 * Turns failure records into the text a run prints, building strings without printing them. Two
 * families stand side by side: classic_message with its "** error **" texts, and the formatter's
 * messages, which begin with "braxle: ". In both, a `replacing` fault is handed on to a helper
 * that switches on the nested replacement step. The formatter side passes file names through
 * message_name before they enter a line and adds the system's words through reason(). An empty
 * string means there is nothing to report.
 */
#include "runs/messages.h"

#include <cstring>

#include "runs/output/quote_name.h"

namespace {

// The classic run's message for a failed step of the replacement.
std::string classic_replacement_message(const failure& fault, const file_names& names) {
    const std::string source = "<" + names.src_name + ">";
    // Each case returns and there is no default, so a compiler that checks enum switches can point
    // out a step added without a message. The return after the switch covers a value outside the
    // enumeration.
    switch (fault.what) {
        case step::none:
            return "";
        case step::open_source:
        case step::not_regular:
            return "** error ** can't open the file " + source + "\n";
        // Stream 1 is worded as standard output, any other value as standard error.
        case step::stream_is_source:
            return std::string("** error ** standard ") + (fault.stream == 1 ? "output" : "error") +
                   " is the file " + source + " itself\n";
        case step::create_temporary:
            return "** error ** can't open new file\n";
        case step::write_temporary:
            return "** error ** can't write new file\n";
        case step::source_changed:
            return "** error ** " + source + " changed during the run and is left as it is\n";
        // The temporary name holds the text saved by someone else during the run here, whereas in
        // the two replace cases below it holds the new text.
        case step::source_changed_kept:
            return "** error ** " + source +
                   " changed during the run: it has its new text, and the text saved meanwhile is "
                   "in <" +
                   names.tmp_name + ">\n";
        case step::replace:
            return "** error ** can't replace " + source + ": its new text is in <" +
                   names.tmp_name + ">\n";
        // Neither text is said to be under the source's own name, so both places must be named for
        // the user to find them again.
        case step::replace_split:
            return "** error ** can't replace " + source + ": its old text is in <" +
                   names.bak_name + "> and its new text is in <" + names.tmp_name + ">\n";
        case step::sync_directory:
            return "** error ** " + source + " has its new text and <" + names.bak_name +
                   "> its old one, but the change may not survive a power loss\n";
    }
    return "";
}

}  // namespace

// Looks into fault.replacement for `replacing` alone; for other steps that member is not read.
// Steps the classic run does not report give an empty string, so a caller cannot take a non-none
// fault as proof that there is text to print.
std::string classic_message(const run_failure& fault, const file_names& names) {
    const std::string source = "<" + names.src_name + ">";
    switch (fault.what) {
        case run_step::none:
            return "";
        case run_step::replacing:
            return classic_replacement_message(fault.replacement, names);
        case run_step::usage:
            return "** error ** no FileName !! \n>braxle C_SourceFileName\n";
        case run_step::unstaged:        // only the formatter run asks git
        case run_step::read_directory:  // a directory is a formatter run, never a classic one
        case run_step::find_settings:   // the classic run reads no settings
            return "** error ** can't open the file " + source + "\n";
        case run_step::read_source:
            return "** error ** can't read the file " + source + "\n";
        case run_step::nul_byte:
            return "** error ** line " + std::to_string(fault.line) + " holds a NUL byte\n";
        case run_step::conflict_marker:  // the classic run reads conflict markers as text
            return "";
        case run_step::temporary_is_operand:
        case run_step::backup_is_operand:  // one file only: never its own temporary or backup
            return "** error ** can't open the file " + source + "\n";
        case run_step::write_stdout:  // the classic run's trace may go nowhere: never reported
        case run_step::hold_output:   // the classic run holds no output
            return "";
        case run_step::out_of_memory:
            return "** error ** out of memory; " + source + " is left as it is\n";
    }
    return "";
}

// ": " and the system's words for `error`, or nothing when no system call failed.
static std::string reason(int error) {
    // Zero is caught first because strerror(0) still returns words, which would read like a cause.
    // The result brings its own ": ", so callers append it directly: ENOENT turns "can't open"
    // into "can't open: No such file or directory". The words are copied into the string at once,
    // as a later strerror call may overwrite them.
    return error == 0 ? std::string() : std::string(": ") + std::strerror(error);
}

namespace {

// The formatter run's message for a failed step of the replacement of `file` ("braxle: NAME"),
// with the names beside it.
std::string formatter_replacement_message(const failure& fault, const std::string& file,
                                          const file_names& names) {
    // `file` and the temporary and backup names arrive ready to print from formatter_message, so
    // they go into the texts unchanged.
    switch (fault.what) {
        case step::none:
            return "";
        case step::open_source:
            return file + ": can't open" + reason(fault.error) + "\n";
        // The wording is the whole reason here, so fault.error is not consulted.
        case step::not_regular:
            return file + ": can't open: not a regular file\n";
        case step::stream_is_source:
            return file + ": refused: standard " + (fault.stream == 1 ? "output" : "error") +
                   " is this file\n";
        case step::create_temporary:
            return file + ": can't create " + names.tmp_name + reason(fault.error) +
                   "; the file is left as it is\n";
        case step::write_temporary:
            return file + ": can't write " + names.tmp_name + reason(fault.error) +
                   "; the file is left as it is\n";
        case step::source_changed:
            return file + ": changed during the run; left as it is\n";
        case step::source_changed_kept:
            return file + ": changed during the run; it has its new text, and the text saved " +
                   "meanwhile is in " + names.tmp_name + "\n";
        case step::replace:
            return file + ": can't replace" + reason(fault.error) + "; its new text is in " +
                   names.tmp_name + "\n";
        case step::replace_split:
            return file + ": can't replace" + reason(fault.error) + "; its old text is in " +
                   names.bak_name + " and its new text is in " + names.tmp_name + "\n";
        // Worded as a change that was made: what stays in doubt is whether it is durable, not
        // where the texts are.
        case step::sync_directory:
            return file + ": re-indented, but the change may not survive a power loss" +
                   reason(fault.error) + "\n";
    }
    return "";
}

}  // namespace

std::string formatter_message(const run_failure& fault, const std::string& operand,
                              const file_names& given_names) {
    // Names come from the disk or from a repository: one that holds a control byte is quoted,
    // so that no name can write to the terminal.
    const std::string file = "braxle: " + message_name(operand);
    // A copy, as the caller's names are const. src_name stays unquoted because it is compared with
    // STDIN_NAME below and not printed, while the other two go into messages.
    file_names names;
    names.src_name = given_names.src_name;
    names.tmp_name = message_name(given_names.tmp_name);
    names.bak_name = message_name(given_names.bak_name);
    // Standard input has no file to leave alone: the filter writes nothing instead.
    const std::string left_alone =
        names.src_name == STDIN_NAME ? "; nothing is written" : "; the file is left as it is";
    switch (fault.what) {
        case run_step::none:
            return "";
        // left_alone is not passed on, since the replacement messages say for themselves where
        // each text ended up.
        case run_step::replacing:
            return formatter_replacement_message(fault.replacement, file, names);
        case run_step::usage:
            // Uses the operand as given instead of `file`, because it is a sentence about the
            // command line and not a name.
            return "braxle: " + operand + "\n";  // the operand is what is wrong
        case run_step::unstaged:
            return file + ": has changes that are not staged; the file is left as it is\n";
        case run_step::read_directory:
            return file + ": can't read the directory" + reason(fault.error) + "\n";
        case run_step::find_settings:
            return file + ": can't find its settings" + reason(fault.error) + left_alone + "\n";
        case run_step::read_source:
            return file + ": can't read" + reason(fault.error) + left_alone + "\n";
        // The line number follows the name directly, as in "braxle: a.c:12: holds a NUL byte; the
        // file is left as it is". When src_name is STDIN_NAME the ending is "; nothing is
        // written".
        case run_step::nul_byte:
            return file + ":" + std::to_string(fault.line) + ": holds a NUL byte" + left_alone +
                   "\n";
        case run_step::conflict_marker:
            return file + ":" + std::to_string(fault.line) + ": unresolved merge conflict" +
                   left_alone + "\n";
        case run_step::temporary_is_operand:
            return file + ": refused: its temporary name " + names.tmp_name +
                   " is also a file to re-indent; the file is left as it is\n";
        case run_step::backup_is_operand:
            return file + ": refused: its backup name " + names.bak_name +
                   " is also a file to re-indent; the file is left as it is\n";
        // Shows no file name, so the operand and the names can keep their defaults for this step.
        case run_step::write_stdout:
            return "braxle: can't write to standard output" + reason(fault.error) + "\n";
        case run_step::out_of_memory:
            return file + ": out of memory" + left_alone + "\n";
        case run_step::hold_output:
            return file + ": can't read back its output from a temporary file" +
                   reason(fault.error) + "\n";
    }
    return "";
}

// `detail` changes its role with the kind: for `refused` and `failed` it is text shown as it
// stands, for the two revision kinds it is the revision, which gets quoted. `error` is read for
// cannot_run alone.
std::string change_problem_message(const change_problem& problem) {
    using kind = change_problem::kind;
    switch (problem.what) {
        case kind::none:
            return "";
        case kind::no_repository:
            return "braxle: not inside a git repository\n";
        case kind::refused:
            return "braxle: git: " + problem.detail + "\n";
        case kind::dash_revision:
            return "braxle: a revision cannot begin with '-': " + message_quote(problem.detail) +
                   "\n";
        case kind::unknown_revision:
            return "braxle: unknown revision " + message_quote(problem.detail) + "\n";
        case kind::cannot_run:
            return "braxle: can't run git" + reason(problem.error) + "\n";
        case kind::failed:
            return "braxle: git diff failed: " + problem.detail + "\n";
    }
    return "";
}

std::string settings_message(const std::string& given_name, const settings_problem& problem) {
    const std::string name = message_name(given_name);
    const std::string where = "braxle: " + name + ":" + std::to_string(problem.line) + ": ";
    const std::string whole = "braxle: " + name + ": can't read the settings";
    switch (problem.what) {
        case settings_fault::none:
            return "";
        case settings_fault::no_equals_sign:
            return where + "expected 'key = value', not " + message_quote(problem.value) + "\n";
        case settings_fault::unknown_key:
            return where + "unknown key " + message_quote(problem.key) + "\n";
        case settings_fault::bad_value:
            return where + "bad value " + message_quote(problem.value) + " for " + problem.key +
                   ": " + problem.detail + "\n";
        case settings_fault::repeated_key:
            return where + message_quote(problem.key) + " is set again (first on line " +
                   problem.detail + ")\n";
        case settings_fault::unreadable:
            // Of the faults of the whole file, this one alone adds the system's reason.
            return whole + reason(problem.error) + "\n";
        case settings_fault::not_regular:
            return whole + ": not a regular file\n";
        case settings_fault::symbolic_link:
            return whole + ": a symbolic link, which is never followed\n";
        case settings_fault::too_large:
            return whole + ": larger than 1 MiB\n";
    }
    return "";
}

std::string passed_over_message(const std::string& name, const std::string& directory,
                                uid_t owner) {
    // The owner is printed as a number, with no lookup of a user name. The advice names the
    // directory and not the settings file, because the directory is what has to be added to the
    // variable.
    return "braxle: " + message_name(name) + ": not used: it belongs to another user (uid " +
           std::to_string(owner) + "); to use it, add " + message_name(directory) +
           " to BRAXLE_TRUSTED_SETTINGS\n";
}

std::string skipped_message(const std::string& name, const std::string& settings_name,
                            unsigned long line) {
    // The skipped file comes last in the text though it is the first parameter. Both names are
    // strings, so swapped arguments would still compile and blame the wrong file.
    return "braxle: skipped (excluded by " + message_name(settings_name) + ":" +
           std::to_string(line) + "): " + message_name(name) + "\n";
}

// Returns a string literal, which lives as long as the program: the caller must not free it, and
// no allocation is needed to get it.
const char* memory_exhausted_message(bool classic) {
    // Fixed texts: there is no memory to make one.
    return classic ? "** error ** out of memory; the file is left as it is\n"
                   : "braxle: out of memory; the run stopped, and the files it had not reached "
                     "are left as they are\n";
}

// With a limit of 5 and a need of 9, the text reads "the limit of 5 open files is too low for even
// one file (it needs 9)". Its closing words hold only if the caller checks before changing any
// file.
std::string too_few_descriptors_message(unsigned long limit, unsigned long needed) {
    return "braxle: the limit of " + std::to_string(limit) +
           " open files is too low for even one file (it needs " + std::to_string(needed) +
           "); nothing was changed\n";
}
