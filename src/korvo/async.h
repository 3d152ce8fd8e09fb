// The task system: worker threads and an I/O thread running queued tasks, task ids with a cheap
// "finished?" query, and a timed schedule of tasks run on the main thread.
#pragma once

#include <cstdint>

// Issued for every queued or scheduled task, from 1 upward; 0 is never issued.
typedef uint32_t TaskId;
typedef void (*TaskFunc)(void* userdata);

// Creates the task tables; must run before anything else in this module. No
// thread is started here. Calling it again while the module is up changes
// nothing. (Its locks are critical sections 1 to 3 of "korvo/critsec.h".)
void _async_init(void);
// Stops and joins the threads, runs the schedule once more and frees the task
// tables; _async_init may follow.
void _async_close(void);

// Logical processors reported by the system, read once; outside 1..256 counts as 1.
int async_cpu_count(void);

// Queues func(userdata) for the worker threads (started on the first call).
TaskId async_run(TaskFunc func, void* userdata);
// Queues func(userdata) for the I/O thread (started on the first call).
TaskId async_run_io(TaskFunc func, void* userdata);
// True once the task has run; 0 counts as finished.
bool async_is_finished(TaskId id);

// Runs func(userdata) on the thread calling async_process_schedule once at
// least delay_ms milliseconds (SDL ticks) have passed.
TaskId async_schedule(TaskFunc func, uint32_t delay_ms, void* userdata);
// Runs every scheduled task that is due. Called once per frame.
void async_process_schedule(void);

// Name of the calling thread ("async 0", "io"), or "main" for any other thread.
const char* _async_thread_name(void);

// Replaces the system's processor count query (null restores it) and forgets
// the cached count. The worker count is taken from it at the next _async_init.
void _async_set_cpu_count_query(int (*query)(void));
