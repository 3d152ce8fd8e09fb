// The process entry and frame loop, run as real processes.
#include <gtest/gtest.h>

#include "test_util.h"

using namespace testutil;

namespace {

struct SpineRun {
    ProcessResult result;
    std::vector<std::string> log;
    bool memory_txt;
    std::string memory;
};

SpineRun run_spine(const std::string& mode, std::vector<std::string> args = {}) {
    TempDir dir;
    SpineRun run;
    run.result = run_process(test_program("spine_app"), args, dir.path(), {"SPINE_MODE=" + mode});
    run.log = split_lines(read_file(dir.file("korvo.log")));
    run.memory_txt = file_exists(dir.file("memory.txt"));
    if (run.memory_txt) run.memory = read_file(dir.file("memory.txt"));
    return run;
}

std::vector<std::string> hook_lines(const std::vector<std::string>& log) {
    std::vector<std::string> hooks;
    for (const auto& l : log)
        if (l.rfind("INFO: hook ", 0) == 0) hooks.push_back(l.substr(11));
    return hooks;
}

}  // namespace

TEST(Spine, UpdateFalseOnFirstTurnSkipsRenderAndClosesOnce) {
    SpineRun run = run_spine("update_false_first", {"-x"});
    EXPECT_EQ(run.result.exit_status, 0);
    EXPECT_EQ(hook_lines(run.log),
              (std::vector<std::string>{"preinit", "init 2 -x", "update 1", "close"}));
    ASSERT_FALSE(run.log.empty());
    EXPECT_EQ(run.log.front(), "INFO: Log initialized");
    EXPECT_EQ(run.log.back(), "INFO: Log closed");
}

TEST(Spine, RenderFalseEndsAfterThatFrame) {
    SpineRun run = run_spine("render_false_3");
    EXPECT_EQ(run.result.exit_status, 0);
    EXPECT_EQ(hook_lines(run.log),
              (std::vector<std::string>{"preinit", "init 1 -", "update 1", "render 1", "update 2",
                                        "render 2", "update 3", "render 3", "close"}));
}

TEST(Spine, CleanRunReportsThreeLinesAndWritesNoDump) {
    SpineRun run = run_spine("render_false_3", {"-a", "-b"});
    EXPECT_EQ(run.result.exit_status, 0);
    // The task system stops after the log has closed, so its line goes to
    // standard error too, before the report.
    auto err = split_lines(run.result.err);
    ASSERT_EQ(err.size(), 4u) << run.result.err;
    EXPECT_EQ(err[0], "INFO: Stopping worker threads...");
    EXPECT_EQ(err[1], "INFO: Memory usage stats:");
    EXPECT_EQ(err[2].rfind("INFO:  Total allocations: ", 0), 0u);
    EXPECT_EQ(err[3].rfind("INFO:  Peak dynamic memory usage: ", 0), 0u);
    EXPECT_FALSE(run.memory_txt);
    // The report is not in the log, which ends with its closing line.
    EXPECT_EQ(run.log.back(), "INFO: Log closed");
    EXPECT_NE(std::find(run.log.begin(), run.log.end(), "INFO: params 2"), run.log.end());
}

TEST(Spine, LeakReportsFiveLinesAndDumpsLiveBlocks) {
    // The engine's own tables (the task system's) come and go in every run:
    // the leak adds two allocations and 123 bytes to a clean run's figures.
    auto clean = split_lines(run_spine("render_false_3").result.err);
    ASSERT_EQ(clean.size(), 4u);
    auto figure = [](const std::string& line) { return std::stoul(line.substr(line.rfind(' '))); };
    SpineRun run = run_spine("leak");
    EXPECT_EQ(run.result.exit_status, 0);
    auto err = split_lines(run.result.err);
    ASSERT_EQ(err.size(), 6u) << run.result.err;
    EXPECT_EQ(err[2], "INFO:  Total allocations: " + std::to_string(figure(clean[2]) + 2));
    EXPECT_EQ(err[3],
              "INFO:  Peak dynamic memory usage: " + std::to_string(figure(clean[3]) + 123) + "B");
    EXPECT_EQ(err[4], "INFO:  Bytes still allocted: 123");
    EXPECT_EQ(err[5], "INFO:  Dumping allocations info to memory.txt");
    ASSERT_TRUE(run.memory_txt);
    auto dump = split_lines(run.memory);
    ASSERT_EQ(dump.size(), 4u);
    EXPECT_EQ(dump[0], "Memory allocations dump:");
    EXPECT_NE(dump[1].find("spine_app.cpp:"), std::string::npos);
    EXPECT_NE(dump[1].find("\t100\t"), std::string::npos);
    EXPECT_NE(dump[2].find("\t23\t"), std::string::npos);
    EXPECT_EQ(dump[3], "Total memory allocated: 123 bytes");
}

TEST(Spine, FatalErrorEndsWithStatusOneAfterClosingTheLog) {
    SpineRun run = run_spine("fatal");
    EXPECT_EQ(run.result.exit_status, 1);
    ASSERT_GE(run.log.size(), 2u);
    EXPECT_EQ(run.log[run.log.size() - 2], "ERROR: bad 3");
    EXPECT_EQ(run.log.back(), "INFO: Log closed");
    // Nothing after the fatal error ran: no close hook, no memory report.
    auto hooks = hook_lines(run.log);
    EXPECT_EQ(std::find(hooks.begin(), hooks.end(), "close"), hooks.end());
    EXPECT_EQ(run.result.err.find("Memory usage stats"), std::string::npos);
}
