#include "replace/temporaries.h"

#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <memory>
#include <mutex>

namespace {

// One temporary held, in a list the cleanup can walk without taking a lock or calling malloc.
struct held_temporary {
    std::string path;
    held_temporary* next = nullptr;
};

// The process's temporaries. They are process-wide rather than part of a run because the
// interrupt that must remove them is delivered to the process. The list is changed only inside
// a step (begin_step to end_step), under `list_mutex`; the cleanup reads it once no step is
// under way and none can start. Nothing here has a destructor that changes it: a cleanup
// during the process's exit still finds it whole.
held_temporary* held = nullptr;
std::mutex list_mutex;
std::atomic<int> steps_under_way{0};
std::atomic<bool> cleanup_started{false};
// Set when the interrupts are taken by a handler on any thread; `handler_signals` is written
// before it is set.
std::atomic<bool> handler_takes_interrupts{false};
sigset_t handler_signals;

// What a step did to its thread's signal mask, to be undone at its end.
struct step_mask {
    bool blocked = false;
    sigset_t previous;
};

[[noreturn]] void wait_for_the_end() {
    for (;;) {
        pause();  // the interrupt signals are blocked here: the cleanup ends the process
    }
}

// Begins a step that creates or settles a temporary; once the cleanup has begun, no step
// starts and the thread waits for the end. (The count goes up before the cleanup's flag is
// read, and the cleanup sets its flag before it reads the count: one of them sees the other.)
step_mask begin_step() {
    step_mask mask;
    if (handler_takes_interrupts.load()) {
        mask.blocked = pthread_sigmask(SIG_BLOCK, &handler_signals, &mask.previous) == 0;
    }
    steps_under_way.fetch_add(1);
    if (cleanup_started.load()) {
        steps_under_way.fetch_sub(1);
        wait_for_the_end();
    }
    return mask;
}

// Ends the step, keeping errno as the step left it.
void end_step(const step_mask& mask) {
    int error = errno;
    steps_under_way.fetch_sub(1);
    if (mask.blocked) {
        pthread_sigmask(SIG_SETMASK, &mask.previous, nullptr);
    }
    errno = error;
}

}  // namespace

void interrupts_taken_by_handler(const sigset_t& signals) {
    handler_signals = signals;
    handler_takes_interrupts.store(true);
}

int create_held_temporary_by(const std::string& path, int (*create)(const void*),
                             const void* context) {
    // Made before the file exists: memory that runs out here leaves no file behind.
    auto node = std::make_unique<held_temporary>(held_temporary{path, nullptr});
    step_mask mask = begin_step();
    int fd = create(context);
    if (fd >= 0) {
        std::lock_guard<std::mutex> lock(list_mutex);
        node->next = held;
        held = node.release();
    }
    end_step(mask);
    return fd;
}

bool settle_temporary_by(const std::string& path, bool (*settle)(const void*),
                         const void* context) {
    std::unique_ptr<held_temporary> forgotten;  // freed after the step
    step_mask mask = begin_step();
    bool settled = settle(context);
    if (settled) {
        std::lock_guard<std::mutex> lock(list_mutex);
        for (held_temporary** link = &held; *link != nullptr; link = &(*link)->next) {
            if ((*link)->path == path) {
                forgotten.reset(*link);
                *link = forgotten->next;
                break;
            }
        }
    }
    end_step(mask);
    return settled;
}

void remove_held_temporaries() {
    if (cleanup_started.exchange(true)) {
        wait_for_the_end();  // another signal's cleanup is under way and ends the process
    }
    while (steps_under_way.load() != 0) {
        ::poll(nullptr, 0, 1);  // a step is a few system calls
    }
    for (const held_temporary* node = held; node != nullptr; node = node->next) {
        ::unlink(node->path.c_str());
    }
}
