#include "korvo/log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "korvo/critsec.h"

namespace {

uint32_t log_level = 2;
FILE* log_file = nullptr;  // null: standard error
int log_cs = -1;
LogFatalHandler fatal_handler = nullptr;
constexpr int kMaxFatalHooks = 4;
LogFatalHook fatal_hooks[kMaxFatalHooks] = {};
bool in_fatal = false;  // set while a fatal error runs the hooks

int largc = 0;
char** largv = nullptr;

const char* level_name(uint32_t level) {
    switch (level) {
        case 0: return "ERROR";
        case 1: return "WARNING";
        case 2: return "INFO";
        default: return "???";
    }
}

FILE* out_stream() { return log_file ? log_file : stderr; }

// Creates or truncates the file for writing; a symbolic link in its place is
// refused rather than followed, so the log never writes through it.
FILE* create_log_file(const char* path) {
    int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) return nullptr;
    FILE* f = fdopen(fd, "w");
    if (!f) {
        close(fd);
        return nullptr;
    }
    // Line by line: what was logged is on disk when the process dies, and a
    // watcher can follow the file while the game runs.
    setvbuf(f, nullptr, _IOLBF, 0);
    return f;
}

// Runs each hook once. A fatal error raised inside a hook finds in_fatal set
// and skips the rest.
void run_fatal_hooks() {
    if (in_fatal) return;
    in_fatal = true;
    // Cleared also when a fatal handler (fuzzing) throws out of a hook.
    struct Clear {
        ~Clear() { in_fatal = false; }
    } clear;
    for (LogFatalHook& hook : fatal_hooks) {
        LogFatalHook h = hook;
        hook = nullptr;
        if (h) h();
    }
}

}  // namespace

bool log_init(const char* path, uint32_t level) {
    if (path) {
        FILE* f = create_log_file(path);
        if (!f) {
            // The program entry does not check the result: keep logging to
            // standard error so nothing is lost.
            fprintf(stderr, "WARNING: Unable to create log file %s, logging to standard error\n",
                    path);
            return false;
        }
        log_file = f;
    } else {
        log_file = nullptr;
    }
    log_level = level;
    log_cs = critsec_make();
    if (log_cs < 0) LOG_ERROR("Out of critical sections");
    LOG_INFO("Log initialized");
    return true;
}

void log_close(void) {
    LOG_INFO("Log closed");
    if (log_file) {
        fclose(log_file);
        log_file = nullptr;
    }
}

void log_send(uint32_t level, const char* format, va_list args) {
    if (level > log_level) return;
    char text[512];
    vsnprintf(text, sizeof text, format, args);
    if (log_cs >= 0) critsec_enter(log_cs);
    fprintf(out_stream(), "%s: %s\n", level_name(level), text);
    if (log_cs >= 0) critsec_leave(log_cs);
}

void log_info(const char* format, ...) {
    va_list args;
    va_start(args, format);
    log_send(2, format, args);
    va_end(args);
}

void log_warning(const char* format, ...) {
    va_list args;
    va_start(args, format);
    log_send(1, format, args);
    va_end(args);
}

void log_error(const char* format, ...) {
    va_list args;
    va_start(args, format);
    log_send(0, format, args);
    va_end(args);
    log_fatal_exit();
}

uint32_t log_get_level(void) { return log_level; }
bool log_has_file(void) { return log_file != nullptr; }
void log_set_level(uint32_t level) { log_level = level; }

void log_set_fatal_handler(LogFatalHandler handler) { fatal_handler = handler; }

void log_add_fatal_hook(LogFatalHook hook) {
    for (LogFatalHook h : fatal_hooks)
        if (h == hook) return;
    for (LogFatalHook& h : fatal_hooks)
        if (!h) {
            h = hook;
            return;
        }
    LOG_WARNING("Too many fatal-error hooks");
}

void log_remove_fatal_hook(LogFatalHook hook) {
    for (LogFatalHook& h : fatal_hooks)
        if (h == hook) h = nullptr;
}

void log_fatal_exit(void) {
    run_fatal_hooks();
    log_close();
    if (fatal_handler) {
        fatal_handler();
        abort();  // a handler that returns breaks the contract
    }
    fflush(nullptr);
    exit(1);
}

void params_init(int argc, char** argv) {
    largc = argc;
    largv = argv;
}

int params_count(void) { return largc > 0 ? largc - 1 : 0; }

const char* params_get(int index) { return largv[index + 1]; }

int params_find(const char* text) {
    for (int i = 1; i < largc; ++i)
        if (strcmp(largv[i], text) == 0) return i - 1;
    return -1;
}
