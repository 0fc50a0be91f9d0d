// The settings of the filter's input, named with --stdin-name=PATH: those of PATH, as a
// formatter run would use them for that file.
#ifndef BRAXLE_RUNS_FILTER_STDIN_SETTINGS_H_
#define BRAXLE_RUNS_FILTER_STDIN_SETTINGS_H_

#include <string>

#include "replace/file_ops.h"
#include "runs/output/run_output.h"
#include "runs/run_options.h"
#include "runs/settings/settings_lookup.h"

/// What the filter does with its input.
struct stdin_plan {
    enum { indent, pass_through, refuse } action = indent;
    file_settings settings;  ///< with `indent`
    std::string name;        ///< the name in messages and diff headers
};

/// The plan for the filter's input under `options`. Without --stdin-name: re-indent it with
/// the command line's options, named "<stdin>". With it: the settings that apply to PATH; a PATH
/// they exclude is passed through as it is (said with -v), and one whose settings file cannot
/// be used, or whose place cannot be found, is refused with a message on `output`.
stdin_plan plan_stdin(const file_ops& ops, const run_options& options, run_output* output);

/// Copies standard input to standard output unchanged, once all of it is read; gives the
/// status (1 when it cannot be read: nothing is written then).
int pass_stdin_through(const file_ops& ops, const std::string& name, run_output* output);

#endif  // BRAXLE_RUNS_FILTER_STDIN_SETTINGS_H_
