// The temporary files this process has made and not yet put in place or removed, so that an
// interrupt (Ctrl-C, SIGTERM, SIGHUP) removes them before the process ends.
//
// A temporary is recorded in the same step that creates it, and forgotten in the same step that
// renames or removes it: the interrupt cleanup waits for every such step under way and lets no
// new one start, so it never misses a file of the run's own and never removes a name that is
// not (a temporary already renamed over its source, a leftover not yet replaced).
#ifndef BRAXLE_REPLACE_TEMPORARIES_H_
#define BRAXLE_REPLACE_TEMPORARIES_H_

#include <signal.h>

#include <string>

/// The interrupt `signals` are taken by a handler, on whatever thread they reach, instead of by
/// a thread of their own (none could be started): from now on every step that creates or
/// settles a temporary blocks them in its thread, so that the handler never waits for the step
/// it interrupted. Call it before the signals are unblocked.
void interrupts_taken_by_handler(const sigset_t& signals);

/// Creates the temporary `path` with `create(context)`, which gives a descriptor or -1, and
/// records it when it was created, as one step. Gives what `create` gave.
int create_held_temporary_by(const std::string& path, int (*create)(const void*),
                             const void* context);

/// Runs `settle(context)`, which puts the temporary `path` in place or removes it, and forgets
/// `path` when it gives true, as one step. Gives what `settle` gave.
bool settle_temporary_by(const std::string& path, bool (*settle)(const void*), const void* context);

/// create_held_temporary_by for any callable `create` that gives a descriptor or -1.
template <typename Create>
int create_held_temporary(const std::string& path, const Create& create) {
    return create_held_temporary_by(
        path, [](const void* callable) { return (*static_cast<const Create*>(callable))(); },
        &create);
}

/// settle_temporary_by for any callable `step` that gives whether the temporary is settled.
template <typename Step>
bool settle_temporary(const std::string& path, const Step& step) {
    return settle_temporary_by(
        path, [](const void* callable) { return (*static_cast<const Step*>(callable))(); }, &step);
}

/// Removes every temporary still held, once the steps under way are done, and lets no new step
/// start: the process must end right after. Safe in a signal handler; a second call (another
/// signal on another thread) waits for the first to end the process.
void remove_held_temporaries();

#endif  // BRAXLE_REPLACE_TEMPORARIES_H_
