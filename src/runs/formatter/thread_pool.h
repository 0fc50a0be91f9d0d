// A fixed set of threads that a run starts once and hands rounds of work to, so that a run over
// many small batches does not start threads for every batch. The pool owns its threads: they
// end when it goes out of scope.
#ifndef BRAXLE_RUNS_FORMATTER_THREAD_POOL_H_
#define BRAXLE_RUNS_FORMATTER_THREAD_POOL_H_

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

class thread_pool {
  public:
    /// Starts up to `helpers` threads (the thread that calls run takes part too). A thread that
    /// the system will not start is done without: the work needs none but the calling one.
    explicit thread_pool(std::size_t helpers);
    ~thread_pool();
    thread_pool(const thread_pool&) = delete;
    thread_pool& operator=(const thread_pool&) = delete;

    /// Runs `task(index)` once for every index below `count`, on the pool's threads and the
    /// calling one; returns when all are done. Starting a round takes no memory. An exception
    /// never leaves a pool thread: the first one a task throws is thrown again here, once every
    /// index has been run.
    template <typename Task>
    void run(std::size_t count, const Task& task) {
        run_by(
            count,
            [](const void* callable, std::size_t index) {
                (*static_cast<const Task*>(callable))(index);
            },
            &task);
    }

    /// Starts a round of `count` indices on the pool's threads alone and returns at once: the
    /// calling thread goes on with other work, then calls finish. `task` must live until
    /// finish returns. On a pool without threads, the whole round runs in finish.
    template <typename Task>
    void start(std::size_t count, const Task& task) {
        start_by(
            count,
            [](const void* callable, std::size_t index) {
                (*static_cast<const Task*>(callable))(index);
            },
            &task, true);
    }

    /// Ends the round that start began: runs the indices no pool thread has taken yet, waits for
    /// the others, and throws again the first exception a task threw. Does nothing when no round
    /// was started.
    void finish();

    /// Whether a round that start began waits for finish.
    bool started() const { return started_; }

    /// The threads started besides the calling one.
    std::size_t helpers() const { return threads_.size(); }

  private:
    using task_call = void (*)(const void* task, std::size_t index);
    void run_by(std::size_t count, task_call call, const void* task);
    void start_by(std::size_t count, task_call call, const void* task, bool alone);
    void serve();
    void take_indices();
    void run_index(std::size_t index);

    std::vector<std::thread> threads_;
    std::mutex mutex_;
    std::condition_variable round_started_;
    std::condition_variable round_finished_;
    task_call call_ = nullptr;
    const void* task_ = nullptr;
    std::exception_ptr thrown_;         ///< the first exception a task of the round threw
    std::size_t count_ = 0;             ///< indices of the round: 0 to count_ - 1
    std::atomic<std::size_t> next_{0};  ///< the next index to take
    std::size_t busy_ = 0;              ///< pool threads still in the round
    std::uint64_t round_ = 0;
    bool stopping_ = false;
    bool started_ = false;  ///< a round was begun and finish has not ended it yet
    bool helped_ = false;   ///< the pool's threads take part in that round
};

#endif  // BRAXLE_RUNS_FORMATTER_THREAD_POOL_H_
