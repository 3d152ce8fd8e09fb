#include "korvo/async.h"

#include <SDL.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstdio>

#include "korvo/critsec.h"
#include "korvo/darray.h"
#include "korvo/datastruct.h"
#include "korvo/log.h"

namespace {

// Critical sections: CRITSEC_TASKS guards the task-state tracker and the id
// counter, CRITSEC_SCHEDULE the timed schedule, CRITSEC_THREADS the thread
// table and the creation flags.
constexpr int kCsTasks = CRITSEC_TASKS;
constexpr int kCsSchedule = CRITSEC_SCHEDULE;
constexpr int kCsThreads = CRITSEC_THREADS;

bool async_initialized = false;

// --- Task ids -----------------------------------------------------------

TaskId async_next_taskid = 1;
AATree async_unfinished_taskids;
TaskId async_lowest_unfinished_taskid = 0;  // 0: none recorded
TaskId async_highest_finished_taskid = 0;

// --- Queues ---------------------------------------------------------------

struct TaskDef {
    TaskFunc func;
    TaskId id;
    void* userdata;
    List link;
};

// Each queue owns its pool of task records, so the queue's mutex alone guards
// its list, its count, its records and their free cells.
struct TaskQueue {
    List head;
    pthread_cond_t cond;
    pthread_mutex_t mutex;
    int32_t count;  // waiting tasks; -1 means "stop"
    DArray taskdef_pool;
    Heap taskdef_pool_freecells;
};

TaskQueue tq_async;
TaskQueue tq_io;

// --- Threads --------------------------------------------------------------

constexpr int kMaxThreads = 16;
// The I/O thread needs an entry of its own.
constexpr int kMaxWorkerThreads = kMaxThreads - 1;

struct ThreadDesc {
    char name[16];  // "async 14" at most
    std::atomic<bool> running;
    pthread_t handle;
    TaskQueue* queue;
};

ThreadDesc threads[kMaxThreads];
int n_threads = 0;
int async_threads = 1;
// Set under critical section 3; read without it on the queueing fast path.
std::atomic<bool> async_threads_created{false};
std::atomic<bool> io_thread_created{false};
// Set by _async_close before it stops the threads: from then on no thread is
// created and nothing more is queued.
std::atomic<bool> async_stopping{false};

thread_local const ThreadDesc* current_thread = nullptr;

std::atomic<int> cpu_count{0};
int (*cpu_count_query)(void) = nullptr;

// --- Timed schedule ---------------------------------------------------------

struct SchedTask {
    TaskId id;
    TaskFunc func;
    void* userdata;
};

DArray async_sched_tasks;
Heap async_sched_freecells;
Heap async_schedule_pq;  // key: due time in ms, data: record index

// ---------------------------------------------------------------------------

int system_cpu_count() { return (int)sysconf(_SC_NPROCESSORS_ONLN); }

TaskId _async_new_taskid() {
    critsec_enter(kCsTasks);
    TaskId id = async_next_taskid++;
    aatree_insert(&async_unfinished_taskids, (int32_t)id, 1);
    critsec_leave(kCsTasks);
    return id;
}

void _async_finish_taskid(TaskId id) {
    critsec_enter(kCsTasks);
    aatree_remove(&async_unfinished_taskids, (int32_t)id);
    if (id > async_highest_finished_taskid) async_highest_finished_taskid = id;
    if (id == async_lowest_unfinished_taskid || async_lowest_unfinished_taskid == 0) {
        async_lowest_unfinished_taskid =
            aatree_size(&async_unfinished_taskids) == 0
                ? 0
                : (TaskId)aatree_min(&async_unfinished_taskids, nullptr);
    }
    critsec_leave(kCsTasks);
}

TaskDef* taskdef_of(List* link) {
    return reinterpret_cast<TaskDef*>(reinterpret_cast<char*>(link) - offsetof(TaskDef, link));
}

TaskDef* taskdef_at(TaskQueue* q, uint32_t cell) {
    return static_cast<TaskDef*>(darray_get(&q->taskdef_pool, cell));
}

void queue_init(TaskQueue* q) {
    list_init(&q->head);
    pthread_cond_init(&q->cond, nullptr);
    pthread_mutex_init(&q->mutex, nullptr);
    q->count = 0;
    q->taskdef_pool = darray_create(sizeof(TaskDef), 0);
    heap_init(&q->taskdef_pool_freecells);
}

void queue_close(TaskQueue* q) {
    pthread_mutex_destroy(&q->mutex);
    pthread_cond_destroy(&q->cond);
    darray_free(&q->taskdef_pool);
    heap_free(&q->taskdef_pool_freecells);
}

// The pool moved from old_base (old_bytes long) by delta bytes: shift every
// link that pointed into it. Links to the queue head stay as they are.
void relocate_links(TaskQueue* q, uintptr_t old_base, uintptr_t old_bytes, intptr_t delta) {
    auto shift = [&](List*& p) {
        uintptr_t v = reinterpret_cast<uintptr_t>(p);
        if (v - old_base < old_bytes) p = reinterpret_cast<List*>(v + delta);
    };
    shift(q->head.next);
    shift(q->head.prev);
    for (uint32_t i = 0; i < q->taskdef_pool.size; ++i) {
        TaskDef* d = taskdef_at(q, i);
        shift(d->link.next);
        shift(d->link.prev);
    }
}

// Lowest free cell, or a new one at the end. Caller holds the queue's mutex.
uint32_t take_cell(TaskQueue* q) {
    if (heap_size(&q->taskdef_pool_freecells) > 0)
        return (uint32_t)heap_pop(&q->taskdef_pool_freecells, nullptr);
    DArray& pool = q->taskdef_pool;
    uintptr_t old_base = reinterpret_cast<uintptr_t>(pool.data);
    uintptr_t old_bytes = (uintptr_t)pool.size * pool.item_size;
    TaskDef blank{};
    darray_append(&pool, &blank);
    uintptr_t new_base = reinterpret_cast<uintptr_t>(pool.data);
    if (new_base != old_base)
        relocate_links(q, old_base, old_bytes, (intptr_t)(new_base - old_base));
    return pool.size - 1;
}

void* _worker(void* arg) {
    ThreadDesc* self = static_cast<ThreadDesc*>(arg);
    current_thread = self;
    TaskQueue* q = self->queue;
    for (;;) {
        self->running = true;
        pthread_mutex_lock(&q->mutex);
        while (q->count == 0) pthread_cond_wait(&q->cond, &q->mutex);
        if (q->count < 0 || list_empty(&q->head)) {
            if (q->count > 0) q->count--;
            pthread_mutex_unlock(&q->mutex);
            LOG_INFO("Thread %s exiting", self->name);
            self->running = false;
            return nullptr;
        }
        TaskDef* def = taskdef_of(list_pop_front(&q->head));
        uint32_t cell = (uint32_t)(def - taskdef_at(q, 0));
        heap_push(&q->taskdef_pool_freecells, (int32_t)cell, cell);
        TaskFunc func = def->func;
        TaskId id = def->id;
        void* userdata = def->userdata;
        q->count--;
        pthread_mutex_unlock(&q->mutex);

        func(userdata);
        _async_finish_taskid(id);
    }
}

// Caller holds critical section 3.
void _create_thread(const char* name, TaskQueue* queue) {
    if (n_threads >= kMaxThreads) LOG_ERROR("Unable to create worker thread");
    ThreadDesc* t = &threads[n_threads];
    snprintf(t->name, sizeof t->name, "%s", name);
    t->queue = queue;
    t->running = false;
    if (pthread_create(&t->handle, nullptr, _worker, t) != 0)
        LOG_ERROR("Unable to create worker thread");
    n_threads++;
    LOG_INFO("Created thread %s", t->name);
}

// Starts the threads serving `queue` unless they exist. False once shutdown
// has begun: then nothing may be queued any more.
bool ensure_threads(TaskQueue* queue) {
    std::atomic<bool>& created = queue == &tq_io ? io_thread_created : async_threads_created;
    if (created.load(std::memory_order_acquire)) return true;
    critsec_enter(kCsThreads);
    bool ok = !async_stopping.load();
    if (ok && !created.load(std::memory_order_relaxed)) {
        if (queue == &tq_io) {
            _create_thread("io", &tq_io);
        } else {
            for (int i = 0; i < async_threads; ++i) {
                char name[16];
                // i < kMaxWorkerThreads: the name fits the table's field.
                snprintf(name, sizeof name, "async %u", (unsigned)(uint8_t)i);
                _create_thread(name, &tq_async);
            }
        }
        created.store(true, std::memory_order_release);
    }
    critsec_leave(kCsThreads);
    return ok;
}

TaskId queue_task(TaskQueue* q, TaskFunc func, void* userdata) {
    bool threads_up = ensure_threads(q);
    TaskId id = _async_new_taskid();
    if (!threads_up) return id;  // shutting down: dropped, the id stays unfinished
    pthread_mutex_lock(&q->mutex);
    // A stopping queue keeps its -1: a task queued from a running task while
    // the threads are being stopped is dropped like any other waiting task.
    if (q->count >= 0) {
        uint32_t cell = take_cell(q);
        TaskDef* def = taskdef_at(q, cell);
        def->func = func;
        def->id = id;
        def->userdata = userdata;
        list_push_back(&q->head, &def->link);
        q->count++;
    }
    pthread_mutex_unlock(&q->mutex);
    pthread_cond_signal(&q->cond);
    return id;
}

void stop_queue(TaskQueue* q) {
    pthread_mutex_lock(&q->mutex);
    q->count = -1;
    pthread_mutex_unlock(&q->mutex);
    pthread_cond_broadcast(&q->cond);
}

}  // namespace

void _async_init(void) {
    if (async_initialized) return;
    async_initialized = true;
    // The schedule's clock: ticks count from here.
    SDL_InitSubSystem(0);

    critsec_enter(kCsThreads);
    n_threads = 0;
    async_threads_created = false;
    io_thread_created = false;
    async_stopping = false;
    critsec_leave(kCsThreads);
    int cpus = async_cpu_count();
    async_threads = cpus > 2 ? cpus - 1 : 1;
    if (async_threads > kMaxWorkerThreads) async_threads = kMaxWorkerThreads;

    critsec_enter(kCsTasks);
    aatree_init(&async_unfinished_taskids);
    async_next_taskid = 1;
    async_lowest_unfinished_taskid = 0;
    async_highest_finished_taskid = 0;
    critsec_leave(kCsTasks);

    queue_init(&tq_async);
    queue_init(&tq_io);

    critsec_enter(kCsSchedule);
    async_sched_tasks = darray_create(sizeof(SchedTask), 0);
    heap_init(&async_sched_freecells);
    heap_init(&async_schedule_pq);
    critsec_leave(kCsSchedule);
}

void _async_close(void) {
    if (!async_initialized) return;
    LOG_INFO("Stopping worker threads...");

    // No thread is created and nothing is queued from here on, so the table
    // stays as it is while the threads are joined; running tasks may still
    // queue (their tasks are dropped) without waiting for this lock.
    critsec_enter(kCsThreads);
    async_stopping = true;
    int n = n_threads;
    if (io_thread_created) stop_queue(&tq_io);
    if (async_threads_created) stop_queue(&tq_async);
    critsec_leave(kCsThreads);

    for (int i = 0; i < n; ++i)
        if (pthread_join(threads[i].handle, nullptr) != 0)
            LOG_ERROR("Unable to join thread %s", threads[i].name);

    critsec_enter(kCsThreads);
    n_threads = 0;
    async_threads_created = false;
    io_thread_created = false;
    critsec_leave(kCsThreads);

    async_process_schedule();
    critsec_enter(kCsSchedule);
    if (heap_size(&async_schedule_pq) > 0) LOG_WARNING("Closing scheduler with unfinished tasks!");
    heap_free(&async_schedule_pq);
    heap_free(&async_sched_freecells);
    darray_free(&async_sched_tasks);
    critsec_leave(kCsSchedule);

    queue_close(&tq_io);
    queue_close(&tq_async);

    critsec_enter(kCsTasks);
    if (aatree_size(&async_unfinished_taskids) != 0)
        LOG_WARNING("Closing task state tracker with unfinished tasks!");
    aatree_free(&async_unfinished_taskids);
    critsec_leave(kCsTasks);

    async_initialized = false;
}

int async_cpu_count(void) {
    int n = cpu_count.load();
    if (n == 0) {
        n = cpu_count_query ? cpu_count_query() : system_cpu_count();
        if (n < 1 || n > 256) n = 1;
        cpu_count.store(n);
    }
    return n;
}

void _async_set_cpu_count_query(int (*query)(void)) {
    cpu_count_query = query;
    cpu_count = 0;
}

TaskId async_run(TaskFunc func, void* userdata) { return queue_task(&tq_async, func, userdata); }

TaskId async_run_io(TaskFunc func, void* userdata) { return queue_task(&tq_io, func, userdata); }

bool async_is_finished(TaskId id) {
    critsec_enter(kCsTasks);
    bool finished;
    if (id < async_lowest_unfinished_taskid)
        finished = true;
    else if (id > async_highest_finished_taskid)
        finished = false;
    else
        finished = aatree_find(&async_unfinished_taskids, (int32_t)id) == 0;
    critsec_leave(kCsTasks);
    return finished;
}

TaskId async_schedule(TaskFunc func, uint32_t delay_ms, void* userdata) {
    TaskId id = _async_new_taskid();
    critsec_enter(kCsSchedule);
    uint32_t index;
    if (heap_size(&async_sched_freecells) > 0) {
        index = (uint32_t)heap_pop(&async_sched_freecells, nullptr);
    } else {
        SchedTask blank{};
        darray_append(&async_sched_tasks, &blank);
        index = async_sched_tasks.size - 1;
    }
    *static_cast<SchedTask*>(darray_get(&async_sched_tasks, index)) = SchedTask{id, func, userdata};
    heap_push(&async_schedule_pq, (int32_t)(SDL_GetTicks() + delay_ms), index);
    critsec_leave(kCsSchedule);
    return id;
}

void async_process_schedule(void) {
    critsec_enter(kCsSchedule);
    int32_t now = (int32_t)SDL_GetTicks();
    while (heap_size(&async_schedule_pq) > 0 && heap_peek(&async_schedule_pq, nullptr) <= now) {
        uint32_t index;
        heap_pop(&async_schedule_pq, &index);
        SchedTask task = *static_cast<SchedTask*>(darray_get(&async_sched_tasks, index));
        critsec_leave(kCsSchedule);
        task.func(task.userdata);
        critsec_enter(kCsSchedule);
        heap_push(&async_sched_freecells, (int32_t)index, index);
        _async_finish_taskid(task.id);
    }
    critsec_leave(kCsSchedule);
}

const char* _async_thread_name(void) { return current_thread ? current_thread->name : "main"; }
