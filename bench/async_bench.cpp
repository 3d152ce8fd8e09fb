// The task system against a plain std::thread + condition-variable queue and a
// plain mutex-guarded priority queue, measured in the same run.
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <queue>
#include <set>
#include <thread>
#include <vector>

#include "korvo/async.h"

namespace {

void noop(void*) {}
void count_up(void* p) { static_cast<std::atomic<int>*>(p)->fetch_add(1); }

// The references can also keep the set of unfinished task ids, as the task
// system does, so the cost of the id tracking shows on its own.
class PlainIds {
public:
    explicit PlainIds(bool on) : on_(on) {}
    uint32_t issue() {
        if (!on_) return 0;
        std::lock_guard<std::mutex> lock(mutex_);
        unfinished_.insert(next_);
        return next_++;
    }
    void finish(uint32_t id) {
        if (!on_) return;
        std::lock_guard<std::mutex> lock(mutex_);
        unfinished_.erase(id);
    }

private:
    bool on_;
    std::mutex mutex_;
    std::set<uint32_t> unfinished_;
    uint32_t next_ = 1;
};

// --- Reference: one worker thread serving a condition-variable queue -------

class PlainQueue {
public:
    explicit PlainQueue(bool ids) : ids_(ids), worker_([this] { serve(); }) {}
    ~PlainQueue() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        cond_.notify_one();
        worker_.join();
    }
    void push(void (*func)(void*), void* userdata) {
        uint32_t id = ids_.issue();
        {
            std::lock_guard<std::mutex> lock(mutex_);
            tasks_.push_back({func, userdata, id});
        }
        cond_.notify_one();
    }

private:
    struct Task {
        void (*func)(void*);
        void* userdata;
        uint32_t id;
    };
    void serve() {
        for (;;) {
            std::unique_lock<std::mutex> lock(mutex_);
            cond_.wait(lock, [this] { return stop_ || !tasks_.empty(); });
            if (stop_) return;
            Task t = tasks_.front();
            tasks_.pop_front();
            lock.unlock();
            t.func(t.userdata);
            ids_.finish(t.id);
        }
    }
    PlainIds ids_;
    std::mutex mutex_;
    std::condition_variable cond_;
    std::deque<Task> tasks_;
    bool stop_ = false;
    std::thread worker_;
};

// --- Reference: a timed queue as a mutex around std::priority_queue --------

struct PlainSchedule {
    explicit PlainSchedule(bool with_ids) : ids(with_ids) {}
    struct Entry {
        int32_t due;
        void (*func)(void*);
        void* userdata;
        uint32_t id;
        bool operator>(const Entry& o) const { return due > o.due; }
    };
    PlainIds ids;
    std::mutex mutex;
    std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> pq;

    void schedule(void (*func)(void*), uint32_t delay, void* userdata) {
        uint32_t id = ids.issue();
        std::lock_guard<std::mutex> lock(mutex);
        pq.push({(int32_t)(SDL_GetTicks() + delay), func, userdata, id});
    }
    void process() {
        std::unique_lock<std::mutex> lock(mutex);
        int32_t now = (int32_t)SDL_GetTicks();
        while (!pq.empty() && pq.top().due <= now) {
            Entry e = pq.top();
            pq.pop();
            lock.unlock();
            e.func(e.userdata);
            lock.lock();
            ids.finish(e.id);
        }
    }
};

}  // namespace

// Schedule a batch due now, then run it in one pass.
static void BM_AsyncScheduleAndProcess(benchmark::State& state) {
    int n = (int)state.range(0);
    for (auto _ : state) {
        for (int i = 0; i < n; ++i) async_schedule(noop, 0, nullptr);
        async_process_schedule();
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_AsyncScheduleAndProcess)->Arg(1)->Arg(64);

// Arg 2: 1 when the reference tracks task ids.
static void BM_PlainScheduleAndProcess(benchmark::State& state) {
    int n = (int)state.range(0);
    PlainSchedule s(state.range(1));
    for (auto _ : state) {
        for (int i = 0; i < n; ++i) s.schedule(noop, 0, nullptr);
        s.process();
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_PlainScheduleAndProcess)->ArgsProduct({{1, 64}, {0, 1}});

// A pass with nothing due: the cost paid by every frame. Arg 0: empty
// schedule; arg 1: one task waiting far ahead.
static void BM_AsyncProcessNothingDue(benchmark::State& state) {
    if (state.range(0)) async_schedule(noop, 1u << 30, nullptr);
    for (auto _ : state) async_process_schedule();
}
BENCHMARK(BM_AsyncProcessNothingDue)->Arg(0)->Arg(1);

static void BM_PlainProcessNothingDue(benchmark::State& state) {
    PlainSchedule s(false);
    if (state.range(0)) s.schedule(noop, 1u << 30, nullptr);
    for (auto _ : state) s.process();
}
BENCHMARK(BM_PlainProcessNothingDue)->Arg(0)->Arg(1);

// The floor of any pass: one clock read.
static void BM_TickRead(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(SDL_GetTicks());
}
BENCHMARK(BM_TickRead);

// One task queued and waited for, again and again.
static void BM_AsyncRunRoundTrip(benchmark::State& state) {
    for (auto _ : state) {
        TaskId id = async_run(noop, nullptr);
        while (!async_is_finished(id)) std::this_thread::yield();
    }
}
BENCHMARK(BM_AsyncRunRoundTrip)->UseRealTime();

static void BM_PlainRunRoundTrip(benchmark::State& state) {
    PlainQueue q(state.range(0));
    std::atomic<int> done{0};
    int expect = 0;
    for (auto _ : state) {
        q.push(count_up, &done);
        ++expect;
        while (done.load() != expect) std::this_thread::yield();
    }
}
BENCHMARK(BM_PlainRunRoundTrip)->Arg(0)->Arg(1)->UseRealTime();

// A batch queued at once, then waited for: queue throughput.
static void BM_AsyncRunBatch(benchmark::State& state) {
    int n = (int)state.range(0);
    std::atomic<int> done{0};
    int expect = 0;
    for (auto _ : state) {
        for (int i = 0; i < n; ++i) async_run(count_up, &done);
        expect += n;
        while (done.load() != expect) std::this_thread::yield();
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_AsyncRunBatch)->Arg(256)->UseRealTime();

static void BM_PlainRunBatch(benchmark::State& state) {
    int n = (int)state.range(0);
    PlainQueue q(state.range(1));
    std::atomic<int> done{0};
    int expect = 0;
    for (auto _ : state) {
        for (int i = 0; i < n; ++i) q.push(count_up, &done);
        expect += n;
        while (done.load() != expect) std::this_thread::yield();
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_PlainRunBatch)->ArgsProduct({{256}, {0, 1}})->UseRealTime();

int main(int argc, char** argv) {
    _async_init();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    _async_close();
    return 0;
}
