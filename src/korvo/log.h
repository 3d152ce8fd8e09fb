// The levelled log and the command-line parameters.
//
// Levels: 0 error, 1 warning, 2 info. A message is written when its level is
// not above the log level. An error-level message is fatal: it writes the line,
// runs the fatal hooks, closes the log and ends the process with exit status 1.
//
// The log file is created (or truncated) at its path; a symbolic link in its
// place is not followed: log_init then fails and logging goes to standard
// error.
#pragma once

#include <cstdarg>
#include <cstdint>

// Opens the log at `level` (null path: standard error). False, with a warning
// on standard error, when the file cannot be created. May be called again
// after log_close, any number of times: the first successful call takes a
// critical section for the rest of the process ("Out of critical sections"
// when none is left).
bool log_init(const char* path, uint32_t level);
// Closes the file; later messages go to standard error at the same level. The
// level, the fatal hooks and the parameters outlive it.
void log_close(void);
void log_send(uint32_t level, const char* format, va_list args);
void log_info(const char* format, ...) __attribute__((format(printf, 1, 2)));
void log_warning(const char* format, ...) __attribute__((format(printf, 1, 2)));
[[noreturn]] void log_error(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The most verbose level written (2 by default).
uint32_t log_get_level(void);
void log_set_level(uint32_t level);
// True while messages go to a log file (false: to standard error).
bool log_has_file(void);

// Fatal errors end the process with exit status 1. Fuzz and test builds can
// install a handler that runs after the error is logged (and the log closed)
// instead of exiting; it must not return (it throws). Null restores exiting.
using LogFatalHandler = void (*)(void);
void log_set_fatal_handler(LogFatalHandler handler);
// Ends the process the way a fatal error does: runs the fatal hooks, closes the
// log, then exits with status 1 (or calls the fatal handler).
[[noreturn]] void log_fatal_exit(void);

// Work that must not be lost when the process ends on a fatal error, such as
// writing the open progress store. Each hook runs once, in the order added,
// while the log is still open; a hook is dropped once it has run. A fatal
// error raised inside a hook skips the hooks not run yet. Up to 4 hooks;
// adding one twice keeps one.
using LogFatalHook = void (*)(void);
void log_add_fatal_hook(LogFatalHook hook);
void log_remove_fatal_hook(LogFatalHook hook);

#define LOG_INFO(...) log_info(__VA_ARGS__)
#define LOG_WARNING(...) log_warning(__VA_ARGS__)
#define LOG_ERROR(...) log_error(__VA_ARGS__)

// Command-line parameters: argument 0 is the first after the program path.
void params_init(int argc, char** argv);
int params_count(void);
const char* params_get(int index);
int params_find(const char* text);
