// Steps B to F of a batch: the written temporaries made durable, the backups linked, the
// temporaries renamed over their sources, with the directories synced between.
#ifndef BRAXLE_RUNS_FORMATTER_REPLACE_BATCH_H_
#define BRAXLE_RUNS_FORMATTER_REPLACE_BATCH_H_

#include <span>

#include "runs/formatter/file_work.h"

/// Takes every `written` file of `batch` to `replaced` or `failed`; other files are left as
/// they are. Throws nothing: a batch whose directories cannot be held in memory leaves its
/// files as they are, their temporaries removed.
void replace_batch(formatter_run* run, std::span<file_work> batch);

#endif  // BRAXLE_RUNS_FORMATTER_REPLACE_BATCH_H_
