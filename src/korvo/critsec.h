// Numbered critical sections: a fixed table of mutexes shared by every thread,
// usable from the start of the process to its end (before the task system
// starts and after it closes). The lowest module of the engine: it uses
// nothing else, so the log and the task system can both stand on it.
//
// Numbers 1 to 3 belong to the task system; critsec_make hands out the others.
#pragma once

constexpr int CRITSEC_MAX = 16;
// Held by the task system: its task tracker, its schedule, its thread table.
constexpr int CRITSEC_TASKS = 1;
constexpr int CRITSEC_SCHEDULE = 2;
constexpr int CRITSEC_THREADS = 3;
constexpr int CRITSEC_FIRST_FREE = 4;

// A new number (4 upward), or -1 when the table is full; the caller reports
// that ("Out of critical sections").
int critsec_make(void);
void critsec_enter(int cs);
void critsec_leave(int cs);

// Holds a critical section for the rest of the scope.
class CritSecLock {
public:
    explicit CritSecLock(int cs) : cs_(cs) { critsec_enter(cs_); }
    ~CritSecLock() { critsec_leave(cs_); }
    CritSecLock(const CritSecLock&) = delete;
    CritSecLock& operator=(const CritSecLock&) = delete;

private:
    int cs_;
};
