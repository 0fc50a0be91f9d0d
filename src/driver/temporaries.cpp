#include "driver/temporaries.h"

#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <vector>

namespace {

// The process's temporaries. They are process-wide rather than part of a run because the
// interrupt that must remove them is delivered to the process.
std::mutex temporaries_mutex;
std::vector<std::string> held_temporaries;

}  // namespace

void hold_temporary(const std::string& path) {
    std::lock_guard<std::mutex> lock(temporaries_mutex);
    held_temporaries.push_back(path);
}

bool settle_temporary(const std::string& path, const std::function<bool()>& step) {
    std::lock_guard<std::mutex> lock(temporaries_mutex);
    bool settled = step();
    if (settled) {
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
    temporaries_mutex.lock();
    for (const std::string& path : held_temporaries) {
        ::unlink(path.c_str());
    }
    held_temporaries.clear();
}
