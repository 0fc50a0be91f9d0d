#include "runs/formatter/thread_pool.h"

#include <exception>
#include <utility>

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
        stopping_ = true;
    }
    round_started_.notify_all();
    for (std::thread& thread : threads_) {
        thread.join();
    }
}

// Runs the task for `index`, keeping what it throws for the thread that started the round.
void thread_pool::run_index(std::size_t index) {
    try {
        call_(task_, index);
    } catch (...) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!thrown_) {
            thrown_ = std::current_exception();
        }
    }
}

// Takes indices of the current round until none is left.
void thread_pool::take_indices() {
    for (std::size_t index; (index = next_.fetch_add(1)) < count_;) {
        run_index(index);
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

// Begins a round: the pool's threads take part when there are any and the round is worth
// waking them for (more than one index, or any when the calling thread does other work
// meanwhile, `alone`).
void thread_pool::start_by(std::size_t count, task_call call, const void* task, bool alone) {
    helped_ = count > (alone ? 0 : 1) && !threads_.empty();
    started_ = true;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        call_ = call;
        task_ = task;
        count_ = count;
        next_ = 0;
        thrown_ = nullptr;
        if (helped_) {
            busy_ = threads_.size();
            ++round_;
        }
    }
    if (helped_) {
        round_started_.notify_all();
    }
}

void thread_pool::finish() {
    if (!started_) {
        return;
    }
    take_indices();
    if (helped_) {
        std::unique_lock<std::mutex> lock(mutex_);
        round_finished_.wait(lock, [&] { return busy_ == 0; });
    }
    started_ = false;
    if (std::exception_ptr thrown = std::exchange(thrown_, nullptr)) {
        std::rethrow_exception(thrown);
    }
}

void thread_pool::run_by(std::size_t count, task_call call, const void* task) {
    start_by(count, call, task, false);
    finish();
}
