// A fixed set of threads that a run starts once and hands rounds of work to, so that a run over
// many small batches does not start threads for every batch.
#ifndef BRAXLE_DRIVER_THREAD_POOL_H_
#define BRAXLE_DRIVER_THREAD_POOL_H_

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

/// The threads and the round of work they share.
struct thread_pool {
    std::vector<std::thread> threads;
    std::mutex mutex;
    std::condition_variable round_started;
    std::condition_variable round_finished;
    const std::function<void(std::size_t)>* task = nullptr;
    std::size_t count = 0;             ///< indices of the round: 0 to count - 1
    std::atomic<std::size_t> next{0};  ///< the next index to take
    std::size_t busy = 0;              ///< pool threads still in the round
    std::uint64_t round = 0;
    bool stopping = false;
};

/// Starts `helpers` threads (the thread that hands out the work takes part too).
void pool_start(thread_pool* pool, std::size_t helpers);

/// Runs `task` once for every index below `count`, on the pool's threads and the calling one;
/// returns when all are done.
void pool_run(thread_pool* pool, std::size_t count, const std::function<void(std::size_t)>& task);

/// Ends the pool's threads.
void pool_stop(thread_pool* pool);

#endif  // BRAXLE_DRIVER_THREAD_POOL_H_
