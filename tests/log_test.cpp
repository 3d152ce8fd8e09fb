/*
 * Tests the log and params modules. log_init opens a file at a level: 1 keeps warnings and errors,
 * and 2 adds info. Each line is written as "LEVEL: text", and log_close appends "Log closed" but
 * keeps the level, so later lines go to standard error. LOG_ERROR logs, then runs the registered
 * fatal hooks and the fatal handler, which otherwise ends the process with status 1; tests install
 * a throwing handler to watch this path in process. The params tests check that arguments are
 * counted from after the program name.
 */
#include "korvo/log.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "test_util.h"

using namespace testutil;

TEST(Log, LevelFilterFormatAndCut) {
    TempDir dir;
    std::string path = dir.file("t.log");
    ASSERT_TRUE(log_init(path.c_str(), 1));
    // Level 1 drops info lines, including the "Log initialized" line that log_init writes.
    LOG_INFO("hidden");
    LOG_WARNING("careful %d", 7);
    log_set_level(2);
    // The 600-character message comes out as 511 characters: longer output is cut, not split
    // across lines.
    LOG_INFO("%s", std::string(600, 'x').c_str());
    // An empty message still yields a line holding only the prefix.
    log_info("%s", "");
    log_close();
    auto lines = split_lines(read_file(path));
    // "Log initialized" is info: filtered out at level 1.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "WARNING: careful 7");
    EXPECT_EQ(lines[1], "INFO: " + std::string(511, 'x'));
    EXPECT_EQ(lines[2], "INFO: ");
    EXPECT_EQ(lines[3], "INFO: Log closed");
}

TEST(Log, FirstAndLastLinesAndStandardErrorAfterClose) {
    TempDir dir;
    std::string path = dir.file("t.log");
    ASSERT_TRUE(log_init(path.c_str(), 2));
    LOG_INFO("one");
    log_close();
    // With the file closed, logging goes on to standard error in the same format.
    testing::internal::CaptureStderr();
    LOG_INFO("x");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "INFO: x\n");
    EXPECT_EQ(read_file(path), "INFO: Log initialized\nINFO: one\nINFO: Log closed\n");
}

TEST(Log, ReopenedManyTimesInOneProcessEachFileHoldsItsOwnLines) {
    // More openings than there are critical sections to hand out, each at
    // another level: every file starts clean and gets only its own lines.
    TempDir dir;
    // The cycles alternate levels 2 and 1. At level 1 neither the opening nor the closing info
    // line appears, so that file holds only the warning.
    for (int i = 0; i < 20; ++i) {
        SCOPED_TRACE(i);
        std::string path = dir.file("run" + std::to_string(i) + ".log");
        uint32_t level = i % 2 ? 1 : 2;
        ASSERT_TRUE(log_init(path.c_str(), level));
        EXPECT_TRUE(log_has_file());
        LOG_INFO("info %d", i);
        LOG_WARNING("warning %d", i);
        log_close();
        EXPECT_FALSE(log_has_file());
        EXPECT_EQ(log_get_level(), level);  // closing keeps the level for standard error
        std::string expect = level == 2 ? "INFO: Log initialized\nINFO: info " + std::to_string(i) +
                                              "\nWARNING: warning " + std::to_string(i) +
                                              "\nINFO: Log closed\n"
                                        : "WARNING: warning " + std::to_string(i) + "\n";
        EXPECT_EQ(read_file(path), expect);
    }
    // The last cycle (i = 19) left level 1, so level 2 is set again for the tests that follow.
    log_set_level(2);
}

TEST(Log, UnwritableFileFailsAndKeepsStandardError) {
    testing::internal::CaptureStderr();
    // The failed open returns false and leaves logging on standard error.
    EXPECT_FALSE(log_init("/nonexistent-dir/korvo.log", 2));
    LOG_WARNING("still here");
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("WARNING: still here\n"), std::string::npos);
}

TEST(Log, ErrorIsFatalWithStatusOne) {
    TempDir dir;
    std::string path = dir.file("t.log");
    // The child opens the log and errors. The parent then reads the file, which shows the error
    // line written before the closing line, so the log was closed before the exit.
    EXPECT_EXIT(
        {
            log_init(path.c_str(), 2);
            LOG_ERROR("bad %d", 3);
        },
        testing::ExitedWithCode(1), "");
    auto lines = split_lines(read_file(path));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1], "ERROR: bad 3");
    EXPECT_EQ(lines[2], "INFO: Log closed");
}

TEST(Log, FatalHandlerSeamRunsAfterLogging) {
    struct Fatal {};
    // Replacing the exit with a throw lets the fatal path be caught in process; passing nullptr
    // afterwards clears the handler.
    log_set_fatal_handler([] { throw Fatal{}; });
    testing::internal::CaptureStderr();
    EXPECT_THROW(LOG_ERROR("boom"), Fatal);
    std::string err = testing::internal::GetCapturedStderr();
    log_set_fatal_handler(nullptr);
    // With no file open, both the error and the closing line go to standard error before the
    // handler throws.
    EXPECT_NE(err.find("ERROR: boom\nINFO: Log closed\n"), std::string::npos);
}

TEST(Log, SymbolicLinkInPlaceOfTheFileIsNotFollowed) {
    TempDir dir;
    std::string target = dir.file("precious.txt"), path = dir.file("korvo.log");
    write_file(target, "keep me\n");
    // The log path is a link to an existing file. log_init must refuse it rather than write
    // through it, so the target keeps its content.
    ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(log_init(path.c_str(), 2));
    LOG_WARNING("to standard error");
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(read_file(target), "keep me\n");
    EXPECT_NE(err.find("WARNING: to standard error\n"), std::string::npos);
    // A dangling link creates nothing at its target either.
    std::string gone = dir.file("gone.txt"), dangling = dir.file("dangling.log");
    ASSERT_EQ(symlink(gone.c_str(), dangling.c_str()), 0);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(log_init(dangling.c_str(), 2));
    testing::internal::GetCapturedStderr();
    EXPECT_FALSE(file_exists(gone));
}

namespace {
std::string hook_trace;
}  // namespace

TEST(Log, FatalHooksRunOnceWhileTheLogIsOpen) {
    TempDir dir;
    std::string path = dir.file("t.log");
    // In the child the first hook logs, and the second hook's own error stops the chain: the third
    // hook never runs, and the nested error does not start the hooks again.
    EXPECT_EXIT(
        {
            log_init(path.c_str(), 2);
            log_add_fatal_hook([] { LOG_INFO("first hook"); });
            log_add_fatal_hook([] { LOG_ERROR("second hook fails"); });
            log_add_fatal_hook([] { LOG_INFO("skipped after a failing hook"); });
            LOG_ERROR("bad");
        },
        testing::ExitedWithCode(1), "");
    EXPECT_EQ(read_file(path),
              "INFO: Log initialized\nERROR: bad\nINFO: first hook\n"
              "ERROR: second hook fails\nINFO: Log closed\n");

    // A removed hook does not run; the others run once each.
    struct Fatal {};
    log_set_fatal_handler([] { throw Fatal{}; });
    hook_trace.clear();
    auto a = [] { hook_trace += "a"; };
    auto b = [] { hook_trace += "b"; };
    log_add_fatal_hook(a);
    log_add_fatal_hook(a);
    log_add_fatal_hook(b);
    log_remove_fatal_hook(b);
    testing::internal::CaptureStderr();
    EXPECT_THROW(LOG_ERROR("one"), Fatal);
    EXPECT_THROW(LOG_ERROR("two"), Fatal);
    testing::internal::GetCapturedStderr();
    log_set_fatal_handler(nullptr);
    // Over two errors the trace is a single "a": neither the duplicate registration nor the second
    // error adds a run, and the removed b never runs.
    EXPECT_EQ(hook_trace, "a");
}

// params_init takes argc and argv and skips the program name, so index 0 is the first real
// argument. params_find matches case-sensitively and returns -1 when the string is absent.
TEST(Params, CountGetFind) {
    char prog[] = "prog", a[] = "-a", b[] = "-b";
    char* with_args[] = {prog, a, b, nullptr};
    params_init(3, with_args);
    EXPECT_EQ(params_count(), 2);
    EXPECT_STREQ(params_get(1), "-b");
    EXPECT_EQ(params_find("-b"), 1);
    EXPECT_EQ(params_find("-a"), 0);
    EXPECT_EQ(params_find("-c"), -1);
    EXPECT_EQ(params_find("-B"), -1);
    char* none[] = {prog, nullptr};
    params_init(1, none);
    EXPECT_EQ(params_count(), 0);
    EXPECT_EQ(params_find("-a"), -1);
}
