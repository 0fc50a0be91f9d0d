#include "command/startup.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <thread>

#include "replace/temporaries.h"

// Opens /dev/null on each closed standard descriptor; gives which of input and output were
// closed.
static closed_streams ensure_standard_descriptors() {
    bool closed[3] = {false, false, false};
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
            closed[fd] = true;
            int null_fd = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
            if (null_fd >= 0 && null_fd != fd) {
                ::dup2(null_fd, fd);
                ::close(null_fd);
            }
        }
    }
    closed_streams streams;
    streams.input = closed[0];
    streams.output = closed[1];
    return streams;
}

// The interrupt signals, blocked in every thread and taken by one thread of their own: it
// removes the temporaries once no step that creates or settles one is under way, then ends the
// process by the same signal. Where that thread cannot be started (a limit on processes or on
// memory), or the run does all its work on one thread (the classic run, where a thread would
// cost more than the run's own work on a small file), a handler does the same on whichever
// thread the signal reaches; the steps then block the signals while they run, so the handler
// never interrupts one.
static sigset_t interrupt_signals() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGHUP);
    return signals;
}

// Ends the process by `signal_number`, as if the signal had never been caught. Safe in a signal
// handler.
[[noreturn]] static void end_by_signal(int signal_number) {
    struct sigaction default_action = {};
    default_action.sa_handler = SIG_DFL;
    sigaction(signal_number, &default_action, nullptr);
    sigset_t just_this;
    sigemptyset(&just_this);
    sigaddset(&just_this, signal_number);
    pthread_sigmask(SIG_UNBLOCK, &just_this, nullptr);
    raise(signal_number);
    _exit(128 + signal_number);  // not reached: the signal ends the process
}

static void wait_for_interrupt(sigset_t signals) {
    int signal_number = 0;
    while (sigwait(&signals, &signal_number) != 0) {
    }
    remove_held_temporaries();
    end_by_signal(signal_number);
}

static void take_interrupt(int signal_number) {
    remove_held_temporaries();
    end_by_signal(signal_number);
}

// Without a thread of its own: a handler for each signal in `signals`, which blocks them all
// while it runs.
static void handle_interrupts_in_any_thread(const sigset_t& signals) {
    interrupts_taken_by_handler(signals);
    struct sigaction action = {};
    action.sa_handler = take_interrupt;
    action.sa_mask = signals;
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
        if (sigismember(&signals, signal_number) == 1) {
            sigaction(signal_number, &action, nullptr);
        }
    }
    pthread_sigmask(SIG_UNBLOCK, &signals, nullptr);
}

closed_streams prepare_process() {
    signal(SIGPIPE, SIG_IGN);
    signal(SIGXFSZ, SIG_IGN);
    return ensure_standard_descriptors();
}

void take_interrupts(bool threaded) {
    sigset_t signals = interrupt_signals();
    // A signal ignored when the process started (nohup, a shell's background job) stays ignored.
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction current = {};
        if (sigaction(signal_number, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) {
            sigdelset(&signals, signal_number);
        }
    }
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    if (!threaded) {
        handle_interrupts_in_any_thread(signals);
        return;
    }
    try {
        std::thread(wait_for_interrupt, signals).detach();
    } catch (const std::exception&) {  // no thread to be had: std::system_error or bad_alloc
        handle_interrupts_in_any_thread(signals);
    }
}
