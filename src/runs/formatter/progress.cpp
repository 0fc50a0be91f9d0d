/*
 * Draws status on standard error without a newline, so that the next draw or clear can overwrite
 * it.
 */
#include "runs/formatter/progress.h"

#include <cstdio>

bool worth_progress(const file_ops& ops, std::size_t files) {
    unsigned short rows = 0;
    // A failed size query gives false; 24 rows need at least 25 files.
    return ops.isatty(2) == 1 && ops.terminal_rows(2, &rows) == 0 && files > rows;
}

void show_progress(formatter_run* run) {
    if (!run->show_progress) {
        return;
    }
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - run->started).count();
    char line[128];
    // The final escape erases what a longer earlier line left behind.
    std::snprintf(line, sizeof line, "\rbraxle: %zu of %zu files, %.1f MB/s\033[K", run->done_files,
                  run->total_files,
                  seconds > 0 ? static_cast<double>(run->done_bytes) / 1e6 / seconds : 0.0);
    put_text(&run->output, 2, line);
}

void clear_progress(formatter_run* run) {
    if (run->show_progress) {
        put_text(&run->output, 2, "\r\033[K");
    }
}
