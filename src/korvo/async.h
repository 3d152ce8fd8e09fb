// Numbered critical sections and (later) the task system.
#pragma once

// Creates the critical sections; must run before anything else in this module.
void _async_init(void);
// Shuts the task machinery down. The critical sections stay usable afterwards.
void _async_close(void);

// Hands out a new critical-section number (4 upward). Fatal when the table is full.
int async_make_cs(void);
void async_enter_cs(int cs);
void async_leave_cs(int cs);
