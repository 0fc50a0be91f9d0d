#include "replace/temporaries.h"

#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <shared_mutex>
#include <vector>

namespace {

// The process's temporaries. They are process-wide rather than part of a run because the
// interrupt that must remove them is delivered to the process. Runs put temporaries in place
// side by side, each holding `settling` shared; the interrupt cleanup takes it alone, so it
// waits for every rename under way and none starts after it.
std::shared_mutex settling;
std::mutex list_mutex;
std::vector<std::string> held_temporaries;

}  // namespace

void hold_temporary(const std::string& path) {
    std::lock_guard<std::mutex> lock(list_mutex);
    held_temporaries.push_back(path);
}

bool settle_temporary(const std::string& path, const std::function<bool()>& step) {
    std::shared_lock<std::shared_mutex> settle(settling);
    bool settled = step();
    if (settled) {
        std::lock_guard<std::mutex> lock(list_mutex);
        auto found = std::find(held_temporaries.begin(), held_temporaries.end(), path);
        if (found != held_temporaries.end()) {
            held_temporaries.erase(found);
        }
    }
    return settled;
}

void remove_held_temporaries() {
    // Taken for good: the process ends right after, and no run may rename a temporary that is
    // being removed.
    settling.lock();
    list_mutex.lock();
    for (const std::string& path : held_temporaries) {
        ::unlink(path.c_str());
    }
    held_temporaries.clear();
}
