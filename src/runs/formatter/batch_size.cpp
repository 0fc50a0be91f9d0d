#include "runs/formatter/batch_size.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

// Descriptors kept for the system's libraries, which may open a file of their own during a batch
// (libattr reads its configuration the first time it copies an attribute).
constexpr std::size_t LIBRARY_DESCRIPTORS = 2;

// Threads that wait for the disk in steps B, D and F (the calling one among them); flushes in
// flight together are merged.
constexpr std::size_t IO_THREADS = 64;

// The stack a thread gets when the system does not say.
constexpr std::size_t DEFAULT_STACK = 8u << 20;

// Where /proc cannot be read, each descriptor below the limit is asked about, up to this many.
constexpr rlim_t PROBED_DESCRIPTORS = 65536;

// The descriptors open in this process below `limit`, the ones that take room under it (one
// inherited above the limit takes none): the entries of /proc/self/fd but the two that read it
// (the directory's own and the copy the listing takes, both below the limit), or, without /proc
// (or without descriptors free to read it), those fstat finds open.
std::size_t count_open_descriptors(const file_ops& ops, rlim_t limit) {
    std::vector<directory_entry> entries;
    int proc = ops.openat(AT_FDCWD, "/proc/self/fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (proc >= 0) {
        int listed = ops.list_directory(proc, &entries);
        ops.close(proc);
        const auto below_limit = [limit](const directory_entry& entry) {
            char* end = nullptr;
            const unsigned long long fd = std::strtoull(entry.name.c_str(), &end, 10);
            return end != entry.name.c_str() && *end == '\0' &&
                   (limit == RLIM_INFINITY || fd < limit);
        };
        const auto counted =
            static_cast<std::size_t>(std::count_if(entries.begin(), entries.end(), below_limit));
        if (listed == 0 && counted >= 2) {
            return counted - 2;
        }
    }
    std::size_t open = 0;
    const int most = static_cast<int>(std::min(limit, PROBED_DESCRIPTORS));
    for (int fd = 0; fd < most; ++fd) {
        struct stat info;
        if (ops.fstat(fd, &info) == 0) {
            ++open;
        }
    }
    return open;
}

}  // namespace

descriptor_budget take_descriptor_budget(const file_ops& ops) {
    struct rlimit limit = {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) {
        limit.rlim_cur = limit.rlim_max = RLIM_INFINITY;  // no limit known: none assumed
    }
    descriptor_budget budget;
    const std::size_t open = count_open_descriptors(ops, limit.rlim_cur);
    budget.in_use = open + LIBRARY_DESCRIPTORS;
    // Room for two full batches and the I/O threads: the next batch is re-indented while the
    // last one waits for the disk.
    const rlim_t wanted = budget.in_use + 2 * descriptors_per_file(true) * BATCH_FILES + IO_THREADS;
    if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < wanted) {
        struct rlimit raised = limit;
        raised.rlim_cur =
            limit.rlim_max == RLIM_INFINITY ? wanted : std::min(wanted, limit.rlim_max);
        if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) {
            limit = raised;
        }
    }
    budget.limit = limit.rlim_cur == RLIM_INFINITY ? wanted : limit.rlim_cur;
    budget.free = budget.limit > budget.in_use ? budget.limit - budget.in_use : 0;
    return budget;
}

std::size_t descriptors_per_file(bool rewriting) {
    // The source, the temporary when rewriting, and the directory that holds a file found by
    // walking a tree (held for the whole batch, with the directories above it).
    return rewriting ? 3 : 2;
}

std::size_t threads_within_address_space() {
    struct rlimit limit = {};
    if (::getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
        return SIZE_MAX;
    }
    std::size_t stack = DEFAULT_STACK;
    pthread_attr_t defaults;
    if (::pthread_getattr_default_np(&defaults) == 0) {
        ::pthread_attr_getstacksize(&defaults, &stack);
        ::pthread_attr_destroy(&defaults);
    }
    return static_cast<std::size_t>(limit.rlim_cur / 4) / std::max<std::size_t>(stack, 1);
}

batch_plan plan_batches(const descriptor_budget& budget, bool rewriting, std::size_t jobs,
                        std::size_t files, std::size_t thread_room) {
    batch_plan plan;
    const std::size_t most_at_once = std::max<std::size_t>(files, 1);
    // The calling thread is a worker and an I/O thread; the others take room.
    auto within_room = [](std::size_t threads, std::size_t room) {
        return 1 + std::min(std::max<std::size_t>(threads, 1) - 1, room);
    };
    plan.workers = within_room(std::min(jobs, most_at_once), thread_room);
    if (!rewriting) {
        // Each worker holds the source it reads; each file of the batch its directory.
        plan.workers = std::max<std::size_t>(std::min(plan.workers, budget.free / 2), 1);
        plan.files_per_batch = std::clamp<std::size_t>(
            budget.free - std::min(budget.free, plan.workers), 1, BATCH_FILES);
        return plan;
    }
    plan.files_per_batch =
        std::clamp<std::size_t>(budget.free / descriptors_per_file(true), 1, BATCH_FILES);
    // Once the temporaries are closed (step B), each file holds its source and its directory;
    // syncing directories, each I/O thread holds one descriptor more. An I/O thread more than
    // the files of a batch would find nothing to wait for.
    const std::size_t held = (descriptors_per_file(true) - 1) * plan.files_per_batch;
    const std::size_t beside_sources = budget.free - std::min(budget.free, held);
    plan.io_threads =
        within_room(std::min({IO_THREADS, plan.files_per_batch, most_at_once, beside_sources}),
                    thread_room - (plan.workers - 1));
    const std::size_t threads_taken = (plan.workers - 1) + (plan.io_threads - 1);
    plan.pipelined =
        thread_room > threads_taken &&
        budget.free >= 2 * descriptors_per_file(true) * plan.files_per_batch + plan.io_threads;
    return plan;
}
