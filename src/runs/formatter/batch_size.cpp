#include "runs/formatter/batch_size.h"

#include <sys/resource.h>

#include <algorithm>

namespace {

// Descriptors kept for what is not a file of the batch: the standard streams, a directory being
// listed or synced, and the libraries'.
constexpr std::size_t SPARE_DESCRIPTORS = 32;

}  // namespace

std::size_t raise_descriptor_limit_for_batches() {
    struct rlimit limit = {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
        return BATCH_FILES;
    }
    const rlim_t wanted = 2 * BATCH_FILES + SPARE_DESCRIPTORS;
    if (limit.rlim_cur < wanted) {
        struct rlimit raised = limit;
        raised.rlim_cur =
            limit.rlim_max == RLIM_INFINITY ? wanted : std::min(wanted, limit.rlim_max);
        if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) {
            limit = raised;
        }
    }
    std::size_t usable = limit.rlim_cur > 2 * SPARE_DESCRIPTORS
                             ? static_cast<std::size_t>(limit.rlim_cur) - SPARE_DESCRIPTORS
                             : SPARE_DESCRIPTORS;
    return std::clamp<std::size_t>(usable / 2, 1, BATCH_FILES);
}
