#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "korvo/async.h"

TEST(CriticalSections, HandOutAndSerialiseTwoThreads) {
    int cs = async_make_cs();
    EXPECT_GE(cs, 4);
    EXPECT_EQ(async_make_cs(), cs + 1);

    std::atomic<int> stage{0};
    async_enter_cs(cs);
    std::thread other([&] {
        stage = 1;
        async_enter_cs(cs);  // blocks until the main thread leaves
        stage = 2;
        async_leave_cs(cs);
    });
    while (stage.load() != 1) std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(stage.load(), 1);
    async_leave_cs(cs);
    other.join();
    EXPECT_EQ(stage.load(), 2);

    // Still usable after the task system is closed.
    _async_close();
    async_enter_cs(cs);
    async_leave_cs(cs);
}

TEST(CriticalSections, FirstNumbersAreFourAndFiveAndTheTableIsBounded) {
    auto hand_out_all = [] {
        // A fresh process: nothing handed out yet by the test runner.
        int a = async_make_cs();
        int b = async_make_cs();
        if (a != 4 || b != 5) exit(2);
        for (int i = 6; i < 16; ++i) async_make_cs();
        async_make_cs();  // the 13th request: fatal
        exit(0);
    };
    EXPECT_EXIT(hand_out_all(), testing::ExitedWithCode(1), "Out of critical sections");
}
