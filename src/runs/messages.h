// Every message a run prints about a failure, made here and nowhere else: the classic run's
// fixed texts and the formatter run's one-line form.
#ifndef BRAXLE_RUNS_MESSAGES_H_
#define BRAXLE_RUNS_MESSAGES_H_

#include <sys/types.h>

#include <string>

#include "replace/replace.h"
#include "runs/changed/git_changes.h"
#include "runs/run_failure.h"
#include "runs/settings/settings_text.h"

/// The name standard input goes by in the messages and the output of the filter.
constexpr char STDIN_NAME[] = "<stdin>";

/// The classic run's message for `fault` on the file `names`: the "** error ** " texts, without
/// the closing prompt.
std::string classic_message(const run_failure& fault, const file_names& names);

/// The formatter run's message for `fault` on the file named `operand` (its temporary and
/// backup under `names`): one line, "braxle: FILE[:LINE]: what happened[: the system's reason]"
/// and, where a text is left outside the file's own name, where it is. For a usage error,
/// `operand` says what is wrong with the command line.
std::string formatter_message(const run_failure& fault, const std::string& operand = "",
                              const file_names& names = {});

/// The message for a question to git that could not be answered (--changed, --staged).
std::string change_problem_message(const change_problem& problem);

/// The message for the settings file `name` that has `problem` (every file it governs is left
/// as it is): "braxle: NAME[:LINE]: what is wrong".
std::string settings_message(const std::string& name, const settings_problem& problem);

/// The settings file `name` in `directory` belongs to the user `owner`, whom the run does not
/// trust: it is passed over, and what makes it trusted is said.
std::string passed_over_message(const std::string& name, const std::string& directory, uid_t owner);

/// With -v: `name` is left alone, excluded by line `line` of the settings file `settings_name`.
std::string skipped_message(const std::string& name, const std::string& settings_name,
                            unsigned long line);

/// What a run says when memory ran out where even a message could not be made: a fixed text,
/// for the classic run (`classic`) or for the others.
const char* memory_exhausted_message(bool classic);

/// The formatter run's message when the limit on open descriptors, `limit`, is below the
/// `needed` it takes to handle one file: the run stops before it starts.
std::string too_few_descriptors_message(unsigned long limit, unsigned long needed);

#endif  // BRAXLE_RUNS_MESSAGES_H_
