// The thread pool: every index of a round is run once, on whatever threads it could start, and
// what a task throws comes back to the caller instead of ending the process.
#include "runs/formatter/thread_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <new>
#include <thread>
#include <vector>

namespace {

TEST(ThreadPool, EveryIndexRunsOnceInEveryRound) {
    for (std::size_t helpers : {0, 1, 3}) {
        SCOPED_TRACE("helpers " + std::to_string(helpers));
        thread_pool pool(helpers);
        for (std::size_t count : {0, 1, 2, 100}) {
            std::vector<std::atomic<int>> runs(count);
            pool.run(count, [&](std::size_t index) { ++runs[index]; });
            for (std::size_t index = 0; index < count; ++index) {
                EXPECT_EQ(runs[index], 1) << "index " << index << " of " << count;
            }
        }
    }
}

// A task that cannot get memory, on a pool thread or the calling one: the other indices still
// run, and the caller gets the exception once the round is over.
TEST(ThreadPool, WhatATaskThrowsComesBackToTheCaller) {
    for (std::size_t helpers : {0, 3}) {
        SCOPED_TRACE("helpers " + std::to_string(helpers));
        thread_pool pool(helpers);
        std::vector<std::atomic<int>> runs(100);
        EXPECT_THROW(pool.run(runs.size(),
                              [&](std::size_t index) {
                                  ++runs[index];
                                  if (index % 10 == 7) {
                                      throw std::bad_alloc();
                                  }
                              }),
                     std::bad_alloc);
        for (std::size_t index = 0; index < runs.size(); ++index) {
            EXPECT_EQ(runs[index], 1) << "index " << index;
        }
        // The pool takes the next round as ever.
        std::atomic<int> done = 0;
        pool.run(10, [&](std::size_t) { ++done; });
        EXPECT_EQ(done, 10);
    }
}

// A round started goes on beside the calling thread, which never runs its tasks before finish:
// here every task waits for the caller to go on after start, which would never end if start ran
// one. Every index runs once by the time finish returns, with or without pool threads, round
// after round; a task's exception comes back from finish.
TEST(ThreadPool, StartedRoundRunsBesideTheCallerUntilFinish) {
    for (std::size_t helpers : {0, 1, 3}) {
        SCOPED_TRACE("helpers " + std::to_string(helpers));
        thread_pool pool(helpers);
        EXPECT_FALSE(pool.started());
        pool.finish();  // nothing started: nothing to wait for
        for (std::size_t count : {0, 1, 2, 100}) {
            std::atomic<bool> caller_went_on = false;
            std::vector<std::atomic<int>> runs(count);
            auto task = [&](std::size_t index) {
                while (!caller_went_on) {
                    std::this_thread::yield();
                }
                ++runs[index];
            };
            pool.start(count, task);
            EXPECT_TRUE(pool.started());
            caller_went_on = true;
            pool.finish();
            EXPECT_FALSE(pool.started());
            for (std::size_t index = 0; index < count; ++index) {
                EXPECT_EQ(runs[index], 1) << "index " << index << " of " << count;
            }
        }
        auto throwing = [](std::size_t index) {
            if (index == 3) {
                throw std::bad_alloc();
            }
        };
        pool.start(5, throwing);
        EXPECT_THROW(pool.finish(), std::bad_alloc);
        std::atomic<int> done = 0;
        pool.run(10, [&](std::size_t) { ++done; });
        EXPECT_EQ(done, 10);
    }
}

}  // namespace
