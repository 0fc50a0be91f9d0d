// Makes a copied tree durable file by file, as a run that re-indents files in place has to: an
// fsync of every regular file, then of every directory, THREADS at a time (default 64), so that
// the disk merges the flushes in flight together. `cp -r` followed by this is the fastest copy
// of a tree that syncs each file on its own, the tree benchmark's second yardstick (the first,
// `cp -r` then `sync -f`, syncs the whole file system once).
//
// Usage: sync_each DIR [THREADS]
// Exits with 1 when an entry cannot be opened or synced, 2 on a usage error.

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace {

// Syncs every entry of `names`, `threads` at a time; gives how many failed.
std::size_t sync_all(const std::vector<std::string>& names, std::size_t threads) {
    std::atomic<std::size_t> next{0};
    std::atomic<std::size_t> failed{0};
    auto sync_some = [&] {
        for (std::size_t at = next++; at < names.size(); at = next++) {
            int fd = ::open(names[at].c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0 || ::fsync(fd) != 0) {
                ++failed;
            }
            if (fd >= 0) {
                ::close(fd);
            }
        }
    };
    std::vector<std::thread> pool;
    for (std::size_t started = 1; started < threads; ++started) {
        pool.emplace_back(sync_some);
    }
    sync_some();
    for (std::thread& thread : pool) {
        thread.join();
    }
    return failed;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: sync_each DIR [THREADS]\n");
        return 2;
    }
    const long threads = argc == 3 ? std::strtol(argv[2], nullptr, 10) : 64;
    if (threads < 1 || threads > 4096) {
        std::fprintf(stderr, "sync_each: THREADS must be 1 to 4096\n");
        return 2;
    }
    std::vector<std::string> files;
    std::vector<std::string> directories{argv[1]};
    std::error_code error;
    std::filesystem::recursive_directory_iterator walk(argv[1], error);
    for (; !error && walk != std::filesystem::recursive_directory_iterator(); walk.increment(error)) {
        if (walk->is_symlink(error)) {
            continue;
        }
        if (walk->is_directory(error)) {
            directories.push_back(walk->path());
        } else if (walk->is_regular_file(error)) {
            files.push_back(walk->path());
        }
    }
    if (error) {
        std::fprintf(stderr, "sync_each: %s: %s\n", argv[1], error.message().c_str());
        return 1;
    }
    // The files first, then the directories that name them, as a durable replacement orders them.
    std::size_t failed = sync_all(files, static_cast<std::size_t>(threads));
    failed += sync_all(directories, static_cast<std::size_t>(threads));
    if (failed != 0) {
        std::fprintf(stderr, "sync_each: %zu entries could not be synced\n", failed);
        return 1;
    }
    return 0;
}
