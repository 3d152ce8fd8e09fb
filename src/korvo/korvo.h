// Program entry and frame loop.
//
// The engine owns `main`: it starts the task system and the log, runs
// `korvo_main`, then shuts down and reports tracked memory. The application
// supplies the five hooks below, bound at link time.
#pragma once

// The whole application lifecycle: stores the command line, calls the hooks
// and runs the frame loop until a hook asks to stop. Returns the exit status
// the application set (0 unless it called korvo_set_exit_status).
int korvo_main(int argc, char** argv);
// The status the process ends with after a normal shutdown: an application
// whose start-up failed without a fatal error still runs its frame and
// shutdown, and reports the failure through the exit status.
void korvo_set_exit_status(int status);

// Runs steps 1 to 8 of the process: what `main` does. Kept callable so that
// programs with their own entry can reuse it.
int korvo_run_process(int argc, char** argv);

// True while the application is suspended by the platform; the desktop layer
// never sets it (defined by the platform layer, sys_misc_sdl.cpp).
bool korvo_is_sleeping(void);

// Application hooks.
void korvo_preinit(void);
bool korvo_init(int argc, char** argv);
bool korvo_update(void);
bool korvo_render(void);
void korvo_close(void);
