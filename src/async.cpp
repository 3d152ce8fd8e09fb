#include "korvo/async.h"

#include <pthread.h>

#include "korvo/log.h"

namespace {

constexpr int max_critical_sections = 16;
// 0 guards the hand-out counter, 1 the task-state tracker, 2 the timed
// schedule, 3 the thread table.
constexpr int reserved_critical_sections = 4;

pthread_mutex_t critical_sections[max_critical_sections];
int n_critical_sections = reserved_critical_sections;
bool critical_sections_created = false;

}  // namespace

void _async_init(void) {
    if (!critical_sections_created) {
        for (auto& m : critical_sections) pthread_mutex_init(&m, nullptr);
        critical_sections_created = true;
    }
}

void _async_close(void) {
    // The mutexes are never destroyed: the log still writes after shutdown.
}

int async_make_cs(void) {
    async_enter_cs(0);
    int cs = n_critical_sections;
    if (cs < max_critical_sections) n_critical_sections++;
    async_leave_cs(0);
    if (cs >= max_critical_sections) LOG_ERROR("Out of critical sections");
    return cs;
}

void async_enter_cs(int cs) { pthread_mutex_lock(&critical_sections[cs]); }

void async_leave_cs(int cs) { pthread_mutex_unlock(&critical_sections[cs]); }
