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
#include <thread>
#include <vector>

#include "korvo/async.h"

namespace {

void noop(void*) {}
void count_up(void* p) { static_cast<std::atomic<int>*>(p)->fetch_add(1); }

// --- Reference: one worker thread serving a condition-variable queue -------

class PlainQueue {
public:
    PlainQueue() : worker_([this] { serve(); }) {}
    ~PlainQueue() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        cond_.notify_one();
        worker_.join();
    }
    void push(void (*func)(void*), void* userdata) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            tasks_.push_back({func, userdata});
        }
        cond_.notify_one();
    }

private:
    struct Task {
        void (*func)(void*);
        void* userdata;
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
        }
    }
    std::mutex mutex_;
    std::condition_variable cond_;
    std::deque<Task> tasks_;
    bool stop_ = false;
    std::thread worker_;
};

// --- Reference: a timed queue as a mutex around std::priority_queue --------

struct PlainSchedule {
    struct Entry {
        int32_t due;
        void (*func)(void*);
        void* userdata;
        bool operator>(const Entry& o) const { return due > o.due; }
    };
    std::mutex mutex;
    std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> pq;

    void schedule(void (*func)(void*), uint32_t delay, void* userdata) {
        std::lock_guard<std::mutex> lock(mutex);
        pq.push({(int32_t)(SDL_GetTicks() + delay), func, userdata});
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

static void BM_PlainScheduleAndProcess(benchmark::State& state) {
    int n = (int)state.range(0);
    PlainSchedule s;
    for (auto _ : state) {
        for (int i = 0; i < n; ++i) s.schedule(noop, 0, nullptr);
        s.process();
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_PlainScheduleAndProcess)->Arg(1)->Arg(64);

// A pass with nothing due: the cost paid by every frame. Arg 0: empty
// schedule; arg 1: one task waiting far ahead.
static void BM_AsyncProcessNothingDue(benchmark::State& state) {
    if (state.range(0)) async_schedule(noop, 1u << 30, nullptr);
    for (auto _ : state) async_process_schedule();
}
BENCHMARK(BM_AsyncProcessNothingDue)->Arg(0)->Arg(1);

static void BM_PlainProcessNothingDue(benchmark::State& state) {
    PlainSchedule s;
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
    PlainQueue q;
    std::atomic<int> done{0};
    int expect = 0;
    for (auto _ : state) {
        q.push(count_up, &done);
        ++expect;
        while (done.load() != expect) std::this_thread::yield();
    }
}
BENCHMARK(BM_PlainRunRoundTrip)->UseRealTime();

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
    PlainQueue q;
    std::atomic<int> done{0};
    int expect = 0;
    for (auto _ : state) {
        for (int i = 0; i < n; ++i) q.push(count_up, &done);
        expect += n;
        while (done.load() != expect) std::this_thread::yield();
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_PlainRunBatch)->Arg(256)->UseRealTime();

int main(int argc, char** argv) {
    _async_init();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    _async_close();
    return 0;
}
