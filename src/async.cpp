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

constexpr int kMaxThreads = 16;
// The I/O thread needs an entry of its own.
constexpr int kMaxWorkerThreads = kMaxThreads - 1;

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
    List head = {};
    pthread_cond_t cond = {};
    pthread_mutex_t mutex = {};
    int32_t count = 0;  // waiting tasks; -1 means "stop"
    DArray taskdef_pool = {};
    Heap taskdef_pool_freecells = {};
};

// --- Threads --------------------------------------------------------------

// An atomic flag that a reset of the whole state can assign; only assigned
// while no other thread uses the module (no thread runs, none is started).
struct Flag {
    std::atomic<bool> value{false};
    Flag() = default;
    Flag& operator=(const Flag& other) {
        value.store(other.value.load());
        return *this;
    }
    bool load(std::memory_order order = std::memory_order_seq_cst) const {
        return value.load(order);
    }
    void store(bool v, std::memory_order order = std::memory_order_seq_cst) {
        value.store(v, order);
    }
};

struct ThreadDesc {
    char name[16] = {};  // "async 14" at most
    Flag running;
    pthread_t handle = {};
    TaskQueue* queue = nullptr;
};

// --- Timed schedule ---------------------------------------------------------

struct SchedTask {
    TaskId id;
    TaskFunc func;
    void* userdata;
};

// --- State -----------------------------------------------------------------

struct State {
    bool initialized = false;

    // Task ids, under CRITSEC_TASKS.
    TaskId next_taskid = 1;
    AATree unfinished_taskids = {};
    TaskId lowest_unfinished_taskid = 0;  // 0: none recorded
    TaskId highest_finished_taskid = 0;

    TaskQueue tq_async;
    TaskQueue tq_io;

    // The thread table and the creation flags, under CRITSEC_THREADS. The
    // flags are read without it on the queueing fast path.
    ThreadDesc threads[kMaxThreads];
    int n_threads = 0;
    int n_workers = 1;
    Flag workers_created;
    Flag io_thread_created;
    // Set by _async_init and cleared by _async_close before it stops the
    // threads: without it no thread is created and nothing is queued.
    Flag accepting;

    // The timed schedule, under CRITSEC_SCHEDULE.
    DArray sched_tasks = {};
    Heap sched_freecells = {};
    Heap schedule_pq = {};  // key: due time in ms, data: record index
};
State S;

// The worker a thread serves as. Per thread, so it cannot sit in S; it points
// into S.threads and is set only on the threads the module starts.
thread_local const ThreadDesc* current_thread = nullptr;

// The processor count query (a seam tests replace) and the count it gave,
// read once for the process: both outlive _async_close, so they sit beside S.
struct CpuCount {
    std::atomic<int> count{0};
    int (*query)(void) = nullptr;
};
CpuCount cpus;

// ---------------------------------------------------------------------------

int system_cpu_count() { return (int)sysconf(_SC_NPROCESSORS_ONLN); }

TaskId _async_new_taskid() {
    critsec_enter(kCsTasks);
    TaskId id = S.next_taskid++;
    aatree_insert(&S.unfinished_taskids, (int32_t)id, 1);
    critsec_leave(kCsTasks);
    return id;
}

void _async_finish_taskid(TaskId id) {
    critsec_enter(kCsTasks);
    aatree_remove(&S.unfinished_taskids, (int32_t)id);
    if (id > S.highest_finished_taskid) S.highest_finished_taskid = id;
    if (id == S.lowest_unfinished_taskid || S.lowest_unfinished_taskid == 0) {
        S.lowest_unfinished_taskid = aatree_size(&S.unfinished_taskids) == 0
                                         ? 0
                                         : (TaskId)aatree_min(&S.unfinished_taskids, nullptr);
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
        self->running.store(true);
        pthread_mutex_lock(&q->mutex);
        while (q->count == 0) pthread_cond_wait(&q->cond, &q->mutex);
        if (q->count < 0 || list_empty(&q->head)) {
            if (q->count > 0) q->count--;
            pthread_mutex_unlock(&q->mutex);
            LOG_INFO("Thread %s exiting", self->name);
            self->running.store(false);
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
    if (S.n_threads >= kMaxThreads) LOG_ERROR("Unable to create worker thread");
    ThreadDesc* t = &S.threads[S.n_threads];
    snprintf(t->name, sizeof t->name, "%s", name);
    t->queue = queue;
    t->running.store(false);
    if (pthread_create(&t->handle, nullptr, _worker, t) != 0)
        LOG_ERROR("Unable to create worker thread");
    S.n_threads++;
    LOG_INFO("Created thread %s", t->name);
}

// Starts the threads serving `queue` unless they exist. False before
// _async_init and once shutdown has begun: then nothing may be queued.
bool ensure_threads(TaskQueue* queue) {
    Flag& created = queue == &S.tq_io ? S.io_thread_created : S.workers_created;
    if (created.load(std::memory_order_acquire)) return true;
    critsec_enter(kCsThreads);
    bool ok = S.accepting.load();
    if (ok && !created.load(std::memory_order_relaxed)) {
        if (queue == &S.tq_io) {
            _create_thread("io", &S.tq_io);
        } else {
            for (int i = 0; i < S.n_workers; ++i) {
                char name[16];
                // i < kMaxWorkerThreads: the name fits the table's field.
                snprintf(name, sizeof name, "async %u", (unsigned)(uint8_t)i);
                _create_thread(name, &S.tq_async);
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
    if (S.initialized) return;
    S = {};
    S.initialized = true;
    // The schedule's clock: ticks count from here.
    SDL_InitSubSystem(0);

    int cpu_count = async_cpu_count();
    S.n_workers = cpu_count > 2 ? cpu_count - 1 : 1;
    if (S.n_workers > kMaxWorkerThreads) S.n_workers = kMaxWorkerThreads;

    critsec_enter(kCsTasks);
    aatree_init(&S.unfinished_taskids);
    critsec_leave(kCsTasks);

    queue_init(&S.tq_async);
    queue_init(&S.tq_io);

    critsec_enter(kCsSchedule);
    S.sched_tasks = darray_create(sizeof(SchedTask), 0);
    heap_init(&S.sched_freecells);
    heap_init(&S.schedule_pq);
    critsec_leave(kCsSchedule);

    critsec_enter(kCsThreads);
    S.accepting.store(true);
    critsec_leave(kCsThreads);
}

void _async_close(void) {
    if (!S.initialized) return;
    LOG_INFO("Stopping worker threads...");

    // No thread is created and nothing is queued from here on, so the table
    // stays as it is while the threads are joined; running tasks may still
    // queue (their tasks are dropped) without waiting for this lock.
    critsec_enter(kCsThreads);
    S.accepting.store(false);
    int n = S.n_threads;
    if (S.io_thread_created.load()) stop_queue(&S.tq_io);
    if (S.workers_created.load()) stop_queue(&S.tq_async);
    critsec_leave(kCsThreads);

    for (int i = 0; i < n; ++i)
        if (pthread_join(S.threads[i].handle, nullptr) != 0)
            LOG_ERROR("Unable to join thread %s", S.threads[i].name);

    async_process_schedule();
    critsec_enter(kCsSchedule);
    if (heap_size(&S.schedule_pq) > 0) LOG_WARNING("Closing scheduler with unfinished tasks!");
    heap_free(&S.schedule_pq);
    heap_free(&S.sched_freecells);
    darray_free(&S.sched_tasks);
    critsec_leave(kCsSchedule);

    queue_close(&S.tq_io);
    queue_close(&S.tq_async);

    critsec_enter(kCsTasks);
    if (aatree_size(&S.unfinished_taskids) != 0)
        LOG_WARNING("Closing task state tracker with unfinished tasks!");
    aatree_free(&S.unfinished_taskids);
    critsec_leave(kCsTasks);

    // Every thread is joined: nothing else reads the state any more.
    S = {};
}

int async_cpu_count(void) {
    int n = cpus.count.load();
    if (n == 0) {
        n = cpus.query ? cpus.query() : system_cpu_count();
        if (n < 1 || n > 256) n = 1;
        cpus.count.store(n);
    }
    return n;
}

void _async_set_cpu_count_query(int (*query)(void)) {
    cpus.query = query;
    cpus.count.store(0);
}

TaskId async_run(TaskFunc func, void* userdata) { return queue_task(&S.tq_async, func, userdata); }

TaskId async_run_io(TaskFunc func, void* userdata) { return queue_task(&S.tq_io, func, userdata); }

bool async_is_finished(TaskId id) {
    critsec_enter(kCsTasks);
    bool finished;
    if (id < S.lowest_unfinished_taskid)
        finished = true;
    else if (id > S.highest_finished_taskid)
        finished = false;
    else
        finished = aatree_find(&S.unfinished_taskids, (int32_t)id) == 0;
    critsec_leave(kCsTasks);
    return finished;
}

TaskId async_schedule(TaskFunc func, uint32_t delay_ms, void* userdata) {
    TaskId id = _async_new_taskid();
    critsec_enter(kCsSchedule);
    uint32_t index;
    if (heap_size(&S.sched_freecells) > 0) {
        index = (uint32_t)heap_pop(&S.sched_freecells, nullptr);
    } else {
        SchedTask blank{};
        darray_append(&S.sched_tasks, &blank);
        index = S.sched_tasks.size - 1;
    }
    *static_cast<SchedTask*>(darray_get(&S.sched_tasks, index)) = SchedTask{id, func, userdata};
    heap_push(&S.schedule_pq, (int32_t)(SDL_GetTicks() + delay_ms), index);
    critsec_leave(kCsSchedule);
    return id;
}

void async_process_schedule(void) {
    critsec_enter(kCsSchedule);
    int32_t now = (int32_t)SDL_GetTicks();
    while (heap_size(&S.schedule_pq) > 0 && heap_peek(&S.schedule_pq, nullptr) <= now) {
        uint32_t index;
        heap_pop(&S.schedule_pq, &index);
        SchedTask task = *static_cast<SchedTask*>(darray_get(&S.sched_tasks, index));
        critsec_leave(kCsSchedule);
        task.func(task.userdata);
        critsec_enter(kCsSchedule);
        heap_push(&S.sched_freecells, (int32_t)index, index);
        _async_finish_taskid(task.id);
    }
    critsec_leave(kCsSchedule);
}

const char* _async_thread_name(void) { return current_thread ? current_thread->name : "main"; }
