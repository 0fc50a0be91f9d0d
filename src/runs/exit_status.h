// The exit statuses of every form of the command, defined once.
#ifndef BRAXLE_RUNS_EXIT_STATUS_H_
#define BRAXLE_RUNS_EXIT_STATUS_H_

/// Every file handled; with --check or --diff, none would change. The classic run: replaced.
constexpr int STATUS_OK = 0;
/// A file failed; with --check or --diff, some would change. The classic run: an error exit.
constexpr int STATUS_FAILED = 1;
/// A usage error; with --check or --diff, any failure.
constexpr int STATUS_TROUBLE = 2;

/// The status of a formatter run or the filter: `rewriting` unless --check or --diff; whether
/// anything failed (standard output included) and whether any text would change.
inline int formatter_status(bool rewriting, bool any_failure, bool any_change) {
    if (rewriting) {
        return any_failure ? STATUS_FAILED : STATUS_OK;
    }
    return any_failure ? STATUS_TROUBLE : any_change ? STATUS_FAILED : STATUS_OK;
}

#endif  // BRAXLE_RUNS_EXIT_STATUS_H_
