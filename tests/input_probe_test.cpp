// The whole program: real pointer and key events typed into the display with
// xdotool reach a running engine's input state.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "private_display.h"
#include "test_util.h"

using namespace testutil;

namespace {

// Runs one xdotool command on the private display. The ASSERT returns only from this helper on a
// nonzero exit, so the test still goes on after a failed command.
void xdo(const std::vector<std::string>& args) {
    auto r = run_process("/usr/bin/xdotool", args, ".");
    ASSERT_EQ(r.exit_status, 0) << r.err;
}

// Log lines carry an "INFO: " prefix, so this matches a whole line with that prefix added, not a
// substring.
bool has(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), "INFO: " + line) != lines.end();
}

}  // namespace

TEST(InputProbe, PointerButtonsAndKeysFromTheDisplayReachTheEngine) {
    PrivateDisplay display;
    ASSERT_TRUE(display.ok());
    TempDir dir;
    const std::string program = test_program("input_probe");
    // The child sends stdout and stderr to the "out" file and runs in the temporary directory,
    // where korvo.log is later read. It sets the sanitizer options before exec, and any failure
    // before exec ends it with status 127.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        int out = open(dir.file("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(out, 1);
        dup2(out, 2);
        if (chdir(dir.path().c_str()) != 0) _exit(127);
        putenv(strdup(window_program_asan_options().c_str()));
        execl(program.c_str(), program.c_str(), (char*)nullptr);
        _exit(127);
    }
    // Ends the program if the test stops before it has exited.
    struct Reaper {
        pid_t pid;
        // Waiting after the kill reaps the child, so no zombie is left. A pid of 0 turns this off.
        ~Reaper() {
            if (pid > 0) {
                kill(pid, SIGKILL);
                waitpid(pid, nullptr, 0);
            }
        }
    } reaper{pid};
    bool ready = false;
    // Polls every 50 ms for up to 300 tries, about 15 seconds, until "ready" shows up in the
    // probe's output.
    for (int i = 0; i < 300 && !ready; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ready = read_file(dir.file("out")).find("ready") != std::string::npos;
    }
    ASSERT_TRUE(ready);

    // The sleeps space the events apart. Escape is sent last, and the test then waits for the
    // probe to exit on its own.
    xdo({"mousemove", "101", "51", "sleep", "0.1"});
    xdo({"mousedown", "1", "sleep", "0.1", "mouseup", "1", "sleep", "0.1"});
    xdo({"mousemove", "300", "201", "sleep", "0.1"});
    xdo({"mousedown", "3", "sleep", "0.1", "mouseup", "3", "sleep", "0.1"});
    xdo({"click", "4", "sleep", "0.1"});
    xdo({"keydown", "z", "sleep", "0.1", "keyup", "z", "sleep", "0.1"});
    xdo({"keydown", "a", "sleep", "0.1", "keyup", "a", "sleep", "0.1"});
    xdo({"keydown", "Escape", "sleep", "0.1", "keyup", "Escape"});

    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // Stops the reaper from killing a pid that has already been waited for.
    reaper.pid = 0;
    const std::string log = dir.file("korvo.log");
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << read_file(dir.file("out"));
    auto lines = split_lines(read_file(log));
    // Each line is only searched for, so order and other lines in between do not matter.
    const char* expected[] = {
        "pointer 50,25",   "button 0 down at 50,25",
        "touch at 50,25",  "button 0 up",
        "pointer 150,100", "button 1 down at 150,100",
        "button 1 up",     "button 3 down at 150,100",
        "key 4 down",      "key 4 up",
        "char a down",     "key 7 down",
        "key 7 up",        "closed",
    };
    for (const char* e : expected) EXPECT_TRUE(has(lines, e)) << e << "\n" << read_file(log);
    EXPECT_FALSE(has(lines, "timed out"));
}
