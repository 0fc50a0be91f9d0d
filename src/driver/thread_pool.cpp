/*
 * Runs rounds of indexed work on helper threads plus the calling thread. A round's task and count
 * are published under the mutex, then every participant claims indices from one shared atomic
 * counter. The caller waits until each helper has left the round, so rounds must not overlap.
 */
#include "driver/thread_pool.h"

// Takes indices of the current round until none is left.
static void take_indices(thread_pool* pool) {
    // With a count of 3 and two threads, indices 0 to 2 go out once each; the threads then draw 3
    // and 4 and leave.
    for (std::size_t index; (index = pool->next.fetch_add(1)) < pool->count;) {
        (*pool->task)(index);
    }
}

static void serve(thread_pool* pool) {
    std::uint64_t rounds_done = 0;
    for (;;) {
        std::unique_lock<std::mutex> lock(pool->mutex);
        pool->round_started.wait(lock,
                                 [&] { return pool->stopping || pool->round != rounds_done; });
        if (pool->stopping) {
            return;
        }
        // Remembering the round stops this helper from entering it twice.
        rounds_done = pool->round;
        lock.unlock();
        take_indices(pool);
        lock.lock();
        if (--pool->busy == 0) {
            pool->round_finished.notify_all();
        }
    }
}

void pool_start(thread_pool* pool, std::size_t helpers) {
    for (std::size_t helper = 0; helper < helpers; ++helper) {
        pool->threads.emplace_back(serve, pool);
    }
}

void pool_run(thread_pool* pool, std::size_t count, const std::function<void(std::size_t)>& task) {
    if (count <= 1 || pool->threads.empty()) {
        for (std::size_t index = 0; index < count; ++index) {
            task(index);
        }
        return;
    }
    {
        std::lock_guard<std::mutex> lock(pool->mutex);
        pool->task = &task;
        pool->count = count;
        pool->next = 0;
        // Even a helper that wakes after the last index must report back, since `task` points at
        // the caller's function only until `pool_run` returns.
        pool->busy = pool->threads.size();
        ++pool->round;
    }
    pool->round_started.notify_all();
    take_indices(pool);
    std::unique_lock<std::mutex> lock(pool->mutex);
    pool->round_finished.wait(lock, [&] { return pool->busy == 0; });
}

void pool_stop(thread_pool* pool) {
    {
        std::lock_guard<std::mutex> lock(pool->mutex);
        pool->stopping = true;
    }
    pool->round_started.notify_all();
    for (std::thread& thread : pool->threads) {
        thread.join();
    }
    pool->threads.clear();
}
