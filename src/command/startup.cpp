#include "command/startup.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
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

// The interrupt signals, blocked in every thread and taken by one thread of their own: it can
// take locks, which a signal handler cannot, so it removes the temporaries while no run is in
// the middle of putting one in place, then ends the process by the same signal.
static sigset_t interrupt_signals() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGHUP);
    return signals;
}

static void wait_for_interrupt(sigset_t signals) {
    int signal_number = 0;
    while (sigwait(&signals, &signal_number) != 0) {
    }
    remove_held_temporaries();
    struct sigaction default_action = {};
    default_action.sa_handler = SIG_DFL;
    sigaction(signal_number, &default_action, nullptr);
    pthread_sigmask(SIG_UNBLOCK, &signals, nullptr);
    raise(signal_number);
    _exit(128 + signal_number);  // not reached: the signal ends the process
}

closed_streams prepare_process() {
    signal(SIGPIPE, SIG_IGN);
    signal(SIGXFSZ, SIG_IGN);
    closed_streams closed = ensure_standard_descriptors();
    sigset_t signals = interrupt_signals();
    // A signal ignored when the process started (nohup, a shell's background job) stays ignored.
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction current = {};
        if (sigaction(signal_number, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) {
            sigdelset(&signals, signal_number);
        }
    }
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    std::thread(wait_for_interrupt, signals).detach();
    return closed;
}
