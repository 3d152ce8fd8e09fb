// Numbered critical sections: handed out in order, bounded, and serialising two threads.
#include "korvo/critsec.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "korvo/async.h"
#include "korvo/log.h"

TEST(CriticalSections, HandOutAndSerialiseTwoThreads) {
    int cs = critsec_make();
    EXPECT_GE(cs, 4);
    EXPECT_EQ(critsec_make(), cs + 1);

    std::atomic<int> stage{0};
    critsec_enter(cs);
    std::thread other([&] {
        stage = 1;
        critsec_enter(cs);  // blocks until the main thread leaves
        stage = 2;
        critsec_leave(cs);
    });
    while (stage.load() != 1) std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(stage.load(), 1);
    critsec_leave(cs);
    other.join();
    EXPECT_EQ(stage.load(), 2);

    // Still usable after the task system is closed.
    _async_close();
    critsec_enter(cs);
    critsec_leave(cs);
}

TEST(CriticalSections, FirstNumbersAreFourAndFiveAndTheTableIsBounded) {
    auto hand_out_all = [] {
        // A fresh process: nothing handed out yet by the test runner.
        int a = critsec_make();
        int b = critsec_make();
        if (a != 4 || b != 5) exit(2);
        for (int i = 6; i < 16; ++i) critsec_make();
        if (critsec_make() != -1) exit(3);  // the 13th request
        // A module that needs one reports the full table as fatal.
        log_init(nullptr, 2);
        exit(0);
    };
    EXPECT_EXIT(hand_out_all(), testing::ExitedWithCode(1), "Out of critical sections");
}
