// The command line: which form of the run it asks for, and its options and operands, read with
// the option table and the settings table.
#ifndef BRAXLE_COMMAND_ARGUMENTS_H_
#define BRAXLE_COMMAND_ARGUMENTS_H_

#include <functional>
#include <string>

#include "command/option_table.h"

/// Reads `argv` (`argc` entries, the program's name first). Options are recognised only by their
/// exact spelling; every other argument is a file name; "--" ends the options. `is_directory`
/// tells whether a name leads to a directory (a lone directory operand is a formatter run).
/// What the run does (options.action) is decided here, once.
command_line parse_command_line(int argc, char** argv,
                                const std::function<bool(const char*)>& is_directory);

#endif  // BRAXLE_COMMAND_ARGUMENTS_H_
