// The levelled log and the command-line parameters.
//
// Levels: 0 error, 1 warning, 2 info. A message is written when its level is
// not above the log level. An error-level message is fatal: it writes the line,
// closes the log and ends the process with exit status 1.
#pragma once

#include <cstdarg>
#include <cstdint>

bool log_init(const char* path, uint32_t level);
void log_close(void);
void log_send(uint32_t level, const char* format, va_list args);
void log_info(const char* format, ...) __attribute__((format(printf, 1, 2)));
void log_warning(const char* format, ...) __attribute__((format(printf, 1, 2)));
[[noreturn]] void log_error(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The most verbose level written (2 by default).
uint32_t log_get_level(void);
void log_set_level(uint32_t level);

// Fatal errors end the process with exit status 1. Fuzz and test builds can
// install a handler that runs after the error is logged (and the log closed)
// instead of exiting; it must not return (it throws). Null restores exiting.
using LogFatalHandler = void (*)(void);
void log_set_fatal_handler(LogFatalHandler handler);
// Ends the process the way a fatal error does (or calls the fatal handler).
[[noreturn]] void log_fatal_exit(void);

#define LOG_INFO(...) log_info(__VA_ARGS__)
#define LOG_WARNING(...) log_warning(__VA_ARGS__)
#define LOG_ERROR(...) log_error(__VA_ARGS__)

// Command-line parameters: argument 0 is the first after the program path.
void params_init(int argc, char** argv);
int params_count(void);
const char* params_get(int index);
int params_find(const char* text);
