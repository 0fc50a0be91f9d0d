// Starting another program (git) and reading what it prints, through a table passed to whatever
// starts one, as the file operations are: tests answer in its place without starting anything.
#ifndef BRAXLE_RUNS_CHANGED_PROGRAM_H_
#define BRAXLE_RUNS_CHANGED_PROGRAM_H_

#include <string>
#include <vector>

/// What one run of a program gave.
struct program_result {
    bool ran = false;  ///< it could be started and waited for
    int error = 0;     ///< when not: the errno of what failed
    int status = -1;   ///< its exit status (-1 when a signal ended it)
    std::string out;   ///< its standard output
    std::string err;   ///< its standard error
};

struct program_ops {
    /// Runs the program `argv[0]`, found on PATH, with the arguments `argv` and the variables
    /// `environment` ("NAME=VALUE"), standard input from /dev/null, no shell; waits for it.
    program_result (*run)(const std::vector<std::string>& argv,
                          const std::vector<std::string>& environment);
    /// The variables of this process's environment, "NAME=VALUE".
    std::vector<std::string> (*environment)();
};

/// The programs of the running system.
extern const program_ops real_program_ops;

#endif  // BRAXLE_RUNS_CHANGED_PROGRAM_H_
