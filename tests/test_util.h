// Helpers shared by the tests: temporary folders, whole-file reads and
// running a program as a real child process.
#pragma once

#include <string>
#include <vector>

#ifdef __SANITIZE_ADDRESS__
#include <sanitizer/lsan_interface.h>
#endif

namespace testutil {

// A fresh empty folder under the system temp dir, removed with its contents
// when the object goes away.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& data);
bool file_exists(const std::string& path);
std::vector<std::string> split_lines(const std::string& text);

struct ProcessResult {
    int exit_status = -1;  // exit code, or -1 when the child did not exit normally
    int signal = 0;        // the signal that ended it, if any
    std::string out;
    std::string err;
};

// Runs `program` (a path) with the arguments in folder `cwd`. `env` entries
// ("NAME=value") are added to this process's environment for the child.
ProcessResult run_process(const std::string& program, const std::vector<std::string>& args,
                          const std::string& cwd, const std::vector<std::string>& env = {});

// Path of a helper program built from tests/programs/.
std::string test_program(const std::string& name);

// The ASAN_OPTIONS entry ("ASAN_OPTIONS=...") for a program of ours that
// opens a window, in a sanitizer build: the caller's options without leak
// checks. The program's own heap is checked by its tracked allocator at
// exit; the GL driver it loads and unloads leaves blocks that the leak
// checker cannot name once it is gone.
std::string window_program_asan_options();

// libX11 and Mesa keep blocks that LeakSanitizer's fast unwinder cannot
// attribute to them, so the leak checker skips what is allocated while a
// window test holds one of these; the engine's own blocks are still counted
// by mem_count().
struct WindowLeakScope {
#ifdef __SANITIZE_ADDRESS__
    WindowLeakScope() { __lsan_disable(); }
    ~WindowLeakScope() { __lsan_enable(); }
    WindowLeakScope(const WindowLeakScope&) = delete;
    WindowLeakScope& operator=(const WindowLeakScope&) = delete;
#endif
};

}  // namespace testutil
