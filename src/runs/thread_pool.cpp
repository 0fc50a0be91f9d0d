/*
 * Runs a task over a range of indices on helper threads and the calling thread together. run
 * publishes a round under the mutex, wakes the helpers, takes indices itself and waits until the
 * helpers have finished.
 */
#include "runs/thread_pool.h"

#include <exception>

thread_pool::thread_pool(std::size_t helpers) {
    for (std::size_t helper = 0; helper < helpers; ++helper) {
        try {
            threads_.emplace_back(&thread_pool::serve, this);
        } catch (const std::exception&) {
            break;  // a process or memory limit: go on with the threads there are
        }
    }
}

thread_pool::~thread_pool() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Set under the mutex so that a helper between testing the condition and going to sleep
        // cannot miss the wake-up.
        stopping_ = true;
    }
    round_started_.notify_all();
    for (std::thread& thread : threads_) {
        thread.join();
    }
}

// Takes indices of the current round until none is left.
void thread_pool::take_indices() {
    // Each index goes to one thread, and each thread stops at its first number past the end: 5
    // indices and 3 threads leave `next_` at 8.
    for (std::size_t index; (index = next_.fetch_add(1)) < count_;) {
        (*task_)(index);
    }
}

void thread_pool::serve() {
    std::uint64_t rounds_done = 0;
    for (;;) {
        std::unique_lock<std::mutex> lock(mutex_);
        round_started_.wait(lock, [&] { return stopping_ || round_ != rounds_done; });
        if (stopping_) {
            return;
        }
        rounds_done = round_;
        lock.unlock();
        take_indices();
        lock.lock();
        if (--busy_ == 0) {
            round_finished_.notify_all();
        }
    }
}

void thread_pool::run(std::size_t count, const std::function<void(std::size_t)>& task) {
    if (count <= 1 || threads_.empty()) {
        for (std::size_t index = 0; index < count; ++index) {
            task(index);
        }
        return;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        task_ = &task;
        count_ = count;
        next_ = 0;
        // Counts every helper, even one that gets no index, so none still uses `task_` or `count_`
        // when run returns or the next round resets them.
        busy_ = threads_.size();
        ++round_;
    }
    round_started_.notify_all();
    take_indices();
    std::unique_lock<std::mutex> lock(mutex_);
    round_finished_.wait(lock, [&] { return busy_ == 0; });
}
