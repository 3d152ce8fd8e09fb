// Test runner entry: GoogleTest's main plus the engine's critical sections,
// which every module that logs needs.
#include <gtest/gtest.h>

#include "korvo/async.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    _async_init();
    return RUN_ALL_TESTS();
}
