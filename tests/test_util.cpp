/*
 * Gives the tests a few POSIX helpers. TempDir creates a fresh uniquely named folder under the
 * system temp directory and deletes it, with everything in it, when it goes out of scope. The read
 * and write helpers move whole files as raw bytes. run_process forks a child with its stdout and
 * stderr sent to files in a private TempDir, waits for it, and returns its exit status or signal
 * together with both outputs read back.
 */
#include "test_util.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace testutil {

TempDir::TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "korvo-test-XXXXXX").string();
    // mkdtemp rewrites the XXXXXX in place, so it needs a writable, zero-terminated copy of the
    // template.
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
    path_ = buf.data();
}

TempDir::~TempDir() {
    std::error_code ec;
    // The error_code overload reports failure through ec instead of throwing, so the destructor
    // cannot throw.
    std::filesystem::remove_all(path_, ec);
}

std::string read_file(const std::string& path) {
    // Binary mode keeps zero bytes and carriage returns exactly as they are stored.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void write_file(const std::string& path, const std::string& data) {
    // trunc discards any earlier content, so the file holds exactly data afterwards.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(data.data(), (std::streamsize)data.size());
}

bool file_exists(const std::string& path) { return std::filesystem::exists(path); }

std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

ProcessResult run_process(const std::string& program, const std::vector<std::string>& args,
                          const std::string& cwd, const std::vector<std::string>& env) {
    // The output files live in their own temp folder, which is removed when the function returns,
    // after both have been read.
    TempDir io;
    std::string out_path = io.file("out"), err_path = io.file("err");
    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // The child's stdout and stderr now go to the two files, which the parent reads after
        // waiting.
        dup2(out, 1);
        dup2(err, 2);
        // Exit code 127 marks a failed chdir and, after execv, a failed exec.
        if (chdir(cwd.c_str()) != 0) _exit(127);
        // putenv keeps the pointer it is given rather than copying the string, so each entry is
        // duplicated to stay valid.
        for (const auto& e : env) putenv(strdup(e.c_str()));
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(program.c_str()));
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        // execv does not search PATH, so program must be a path to the executable.
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ProcessResult r;
    // exit_status is set only for a normal exit and signal only for a termination by signal.
    if (WIFEXITED(status)) r.exit_status = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) r.signal = WTERMSIG(status);
    r.out = read_file(out_path);
    r.err = read_file(err_path);
    return r;
}

std::string test_program(const std::string& name) {
    return std::string(KORVO_TEST_BIN_DIR) + "/" + name;
}

std::string window_program_asan_options() {
    const char* asan = getenv("ASAN_OPTIONS");
    // Appends detect_leaks=0 after any ASAN_OPTIONS already set, in the NAME=value form that
    // run_process passes to putenv.
    return std::string("ASAN_OPTIONS=") + (asan ? asan : "") + ":detect_leaks=0";
}

}  // namespace testutil
