// Times whole runs of braxle against cp and cat on the same file, and reads braxle's peak
// resident memory on that file and on a small one.
//
// Usage: whole_run BRAXLE SOURCE [RUNS [BRAXLE_NO_FSYNC]]
//
// Each timed braxle run re-indents a fresh copy of SOURCE (made and synced to disk before the
// clock starts, with no old backup in the way) with its trace sent to /dev/null; each cp run
// copies SOURCE to a name that does not exist yet (and once more followed by `sync` of the
// copy, which makes it durable as braxle makes its output); each cat run reads SOURCE to
// /dev/null; each `braxle --check` run reads and re-indents SOURCE itself and writes nothing
// (it ends with status 1 when the text would change, which it does here). They are
// interleaved, so that whatever else the machine does falls on all alike.
// Given a build of braxle that skips fsync, it is timed the same way, to show what waiting for
// the disk costs. The other forms are timed beside them, in processor time against the
// formatter run in place on one thread (`braxle --no-backup -j 1` on a fresh copy): the filter
// (`braxle - <SOURCE`), --check and --diff; and small runs (the classic run, the filter and
// --check on a file of a few lines) against `cat` of the same file. Each ratio is printed on a
// line of its own that begins with "ratio", with its target.

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "child_process.h"

namespace {

struct run_figures {
    double seconds;
    long peak_kib;
    int status;
    double cpu_seconds;  ///< processor time, user and system
};

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "whole_run: %s: %s\n", what.c_str(), std::strerror(errno));
    std::exit(1);
}

// Runs `argv` with standard input and error on /dev/null and standard output on `output`;
// gives its wall-clock time, peak resident memory and exit status; fails unless it exits with
// a status from 0 to `highest_status`.
run_figures run_command(const std::vector<std::string>& argv, const char* output,
                        int highest_status = 0, const char* input = "/dev/null") {
    std::vector<char*> args = argument_vector(argv);
    auto started = std::chrono::steady_clock::now();
    pid_t child = start_child(args, {input, O_RDONLY}, {output, O_WRONLY}, {"/dev/null", O_RDWR});
    if (child < 0) {
        fail("fork");
    }
    int status = 0;
    struct rusage usage {};
    if (wait4(child, &status, 0, &usage) != child) {
        fail("wait4");
    }
    auto ended = std::chrono::steady_clock::now();
    if (!WIFEXITED(status) || WEXITSTATUS(status) > highest_status) {
        errno = 0;
        fail(argv[0] + " did not end with status 0" + (highest_status == 1 ? " or 1" : ""));
    }
    auto seconds = [](const struct timeval& time) {
        return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
    };
    return {std::chrono::duration<double>(ended - started).count(), usage.ru_maxrss,
            WEXITSTATUS(status), seconds(usage.ru_utime) + seconds(usage.ru_stime)};
}

void copy_file(const std::string& from, const std::string& to) {
    int in = open(from.c_str(), O_RDONLY);
    int out = open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0) {
        fail("copy " + from + " to " + to);
    }
    static char buffer[1 << 16];
    ssize_t got;
    while ((got = read(in, buffer, sizeof buffer)) > 0) {
        if (write(out, buffer, static_cast<std::size_t>(got)) != got) {
            fail("write " + to);
        }
    }
    close(in);
    close(out);
}

// Writes the first whole lines of `from`, about `bytes` long, to `to`.
void copy_head(const std::string& from, const std::string& to, std::size_t bytes) {
    std::FILE* in = std::fopen(from.c_str(), "rb");
    std::FILE* out = std::fopen(to.c_str(), "wb");
    if (in == nullptr || out == nullptr) {
        fail("copy the head of " + from);
    }
    std::size_t written = 0;
    int c;
    while ((c = std::fgetc(in)) != EOF) {
        std::fputc(c, out);
        ++written;
        if (c == '\n' && written >= bytes) {
            break;
        }
    }
    std::fclose(in);
    std::fclose(out);
}

void remove_if_there(const std::string& name) {
    if (unlink(name.c_str()) != 0 && errno != ENOENT) {
        fail("unlink " + name);
    }
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    std::size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// Re-indents a fresh copy of `source` as `work_file`; the copy is on disk before timing.
run_figures time_braxle(const std::string& braxle, const std::string& source,
                        const std::string& work_file, const std::vector<std::string>& options = {}) {
    remove_if_there(work_file + ".bak");
    copy_file(source, work_file);
    sync();
    std::vector<std::string> argv = {braxle};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back(work_file);
    return run_command(argv, "/dev/null");
}

// Medians of the wall-clock and the processor times of a command's runs.
struct timings {
    std::vector<double> wall;
    std::vector<double> cpu;
    void add(const run_figures& figures) {
        wall.push_back(figures.seconds);
        cpu.push_back(figures.cpu_seconds);
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3 || argc > 5) {
        std::fprintf(stderr, "usage: %s BRAXLE SOURCE [RUNS [BRAXLE_NO_FSYNC]]\n", argv[0]);
        return 2;
    }
    std::string braxle = argv[1];
    std::string source = argv[2];
    int runs = argc >= 4 ? std::atoi(argv[3]) : 7;
    std::string braxle_no_fsync = argc == 5 ? argv[4] : "";
    struct stat source_info {};
    if (stat(source.c_str(), &source_info) != 0) {
        fail(source);
    }
    double megabytes = static_cast<double>(source_info.st_size) / 1e6;
    std::string work = source + ".work";
    if (mkdir(work.c_str(), 0755) != 0 && errno != EEXIST) {
        fail("mkdir " + work);
    }
    std::string work_file = work + "/file.c";
    std::string copy_target = work + "/copy.c";

    std::vector<double> braxle_times, no_fsync_times, check_times, cp_times, durable_cp_times,
        cat_times;
    timings classic, in_place, filter, check, diff;
    long large_peak_kib = 0;
    long check_peak_kib = 0;
    int check_status = 0;
    for (int run = 0; run < runs; ++run) {
        run_figures braxle_run = time_braxle(braxle, source, work_file);
        braxle_times.push_back(braxle_run.seconds);
        classic.add(braxle_run);
        // The formatter run in place, on one thread as every other form of one file runs: the
        // yardstick of the forms below.
        in_place.add(time_braxle(braxle, source, work_file, {"--no-backup", "-j", "1"}));
        filter.add(run_command({braxle, "-"}, "/dev/null", 0, source.c_str()));
        diff.add(run_command({braxle, "--diff", source}, "/dev/null", 1));
        large_peak_kib = std::max(large_peak_kib, braxle_run.peak_kib);
        if (!braxle_no_fsync.empty()) {
            no_fsync_times.push_back(time_braxle(braxle_no_fsync, source, work_file).seconds);
        }

        // --check names the file when its text would change (status 1) and writes nothing.
        run_figures check_run = run_command({braxle, "--check", source}, "/dev/null", 1);
        check_times.push_back(check_run.seconds);
        check.add(check_run);
        check_peak_kib = std::max(check_peak_kib, check_run.peak_kib);
        check_status = std::max(check_status, check_run.status);
        struct stat after_check {};
        if (stat(source.c_str(), &after_check) != 0 ||
            after_check.st_mtim.tv_sec != source_info.st_mtim.tv_sec ||
            after_check.st_mtim.tv_nsec != source_info.st_mtim.tv_nsec ||
            access((source + ".bak").c_str(), F_OK) == 0 ||
            access((source + ".tmp").c_str(), F_OK) == 0) {
            errno = 0;
            fail("braxle --check wrote to " + source);
        }

        remove_if_there(copy_target);
        sync();
        cp_times.push_back(run_command({"cp", source, copy_target}, "/dev/null").seconds);

        // A copy made durable as braxle makes its output: cp, then sync of the copy (fsync).
        remove_if_there(copy_target);
        sync();
        double copy_seconds = run_command({"cp", source, copy_target}, "/dev/null").seconds;
        durable_cp_times.push_back(copy_seconds +
                                   run_command({"sync", copy_target}, "/dev/null").seconds);

        cat_times.push_back(run_command({"cat", source}, "/dev/null").seconds);
    }

    std::string small_source = work + "/small.c";
    copy_head(source, small_source, 1000);
    long small_peak_kib = 0;
    for (int run = 0; run < 3; ++run) {
        small_peak_kib = std::max(
            small_peak_kib, time_braxle(braxle, small_source, work + "/small-run.c").peak_kib);
    }
    // Small runs against cat of the same file, in processor time (a few milliseconds each, so
    // always a few rounds): what starting the process costs, and what braxle adds to it.
    std::string tiny_source = work + "/tiny.c";
    copy_head(source, tiny_source, 60);
    timings tiny_cat, tiny_classic, tiny_filter, tiny_check;
    for (int run = 0; run < std::max(runs, 15); ++run) {
        tiny_cat.add(run_command({"cat", tiny_source}, "/dev/null"));
        tiny_classic.add(run_command({braxle, tiny_source}, "/dev/null"));
        tiny_filter.add(run_command({braxle, "-"}, "/dev/null", 0, tiny_source.c_str()));
        tiny_check.add(run_command({braxle, "--check", tiny_source}, "/dev/null", 1));
    }

    struct stat small_info {};
    stat(small_source.c_str(), &small_info);
    for (const char* name : {"/file.c", "/file.c.bak", "/copy.c", "/small.c", "/small-run.c",
                             "/small-run.c.bak", "/tiny.c", "/tiny.c.bak"}) {
        remove_if_there(work + name);
    }
    rmdir(work.c_str());

    double braxle_median = median(braxle_times);
    double cp_median = median(cp_times);
    double cat_median = median(cat_times);
    std::printf("file: %s (%.1f MB), %d runs each, medians:\n", source.c_str(), megabytes, runs);
    auto show = [&](const char* what, double seconds) {
        std::printf("  %-26s %8.4f s  %7.1f MB/s  %6.2f x cp\n", what, seconds, megabytes / seconds,
                    seconds / cp_median);
    };
    show("braxle", braxle_median);
    if (!no_fsync_times.empty()) {
        show("braxle without fsync", median(no_fsync_times));
    }
    show(check_status == 1 ? "braxle --check (status 1)" : "braxle --check (status 0)",
         median(check_times));
    show("cp", cp_median);
    show("cp, then sync of the copy", median(durable_cp_times));
    show("cat to /dev/null", cat_median);
    std::printf("braxle / cp: %.2f\n", braxle_median / cp_median);
    std::printf("braxle peak resident memory: %ld KiB on this file, %ld KiB on a %lld-byte file\n",
                large_peak_kib, small_peak_kib, static_cast<long long>(small_info.st_size));
    std::printf("braxle --check peak resident memory: %ld KiB on this file\n", check_peak_kib);
    std::printf("processor time, medians: braxle FILE %.4f s, braxle --no-backup -j 1 FILE %.4f s,"
                " braxle - <FILE %.4f s, --check %.4f s, --diff %.4f s\n",
                median(classic.cpu), median(in_place.cpu), median(filter.cpu), median(check.cpu),
                median(diff.cpu));
    // One line per ratio, each to its yardstick measured in the same rounds, so that a
    // regression shows in a log (grep '^ratio').
    auto ratio = [](const char* what, double value, double target) {
        std::printf("ratio %-58s %6.2f  (target %.2f: %s)\n", what, value, target,
                    value <= target ? "met" : "not met");
    };
    ratio("braxle FILE / durable copy, wall", braxle_median / median(durable_cp_times), 1.3);
    if (!no_fsync_times.empty()) {
        ratio("braxle FILE without fsync / cp, wall", median(no_fsync_times) / cp_median, 2.0);
    }
    ratio("braxle - <FILE / in place (--no-backup -j 1), CPU",
          median(filter.cpu) / median(in_place.cpu), 1.0);
    ratio("braxle --check FILE / in place (--no-backup -j 1), CPU",
          median(check.cpu) / median(in_place.cpu), 1.0);
    ratio("braxle --diff FILE / in place, CPU (the diff output included)",
          median(diff.cpu) / median(in_place.cpu), 1.0);
    ratio("small file: braxle FILE / cat FILE, CPU", median(tiny_classic.cpu) / median(tiny_cat.cpu),
          1.5);
    ratio("small file: braxle - <FILE / cat FILE, CPU",
          median(tiny_filter.cpu) / median(tiny_cat.cpu), 1.5);
    ratio("small file: braxle --check FILE / cat FILE, CPU",
          median(tiny_check.cpu) / median(tiny_cat.cpu), 1.5);
    return 0;
}
