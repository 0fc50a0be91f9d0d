// The temporary files this process has made and not yet put in place or removed, so that an
// interrupt (Ctrl-C, SIGTERM, SIGHUP) removes them before the process ends.
#ifndef BRAXLE_REPLACE_TEMPORARIES_H_
#define BRAXLE_REPLACE_TEMPORARIES_H_

#include <functional>
#include <string>

/// Records that the file `path` is a temporary of this process, to be removed on an interrupt.
void hold_temporary(const std::string& path);

/// Runs `step`, which puts the temporary `path` in place or removes it, with the interrupt
/// cleanup kept waiting, and forgets `path` when `step` gives true.
bool settle_temporary(const std::string& path, const std::function<bool()>& step);

/// Removes every temporary still held; called by the interrupt handling, once.
void remove_held_temporaries();

#endif  // BRAXLE_REPLACE_TEMPORARIES_H_
