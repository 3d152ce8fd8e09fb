// Task ids, worker and I/O queues, the timed schedule and shutdown.
#include <SDL.h>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "korvo/async.h"
#include "korvo/memory.h"
#include "test_util.h"

using namespace testutil;

namespace {

void noop(void*) {}

void count_up(void* p) { ++*static_cast<std::atomic<int>*>(p); }

void wait_finished(TaskId id) {
    while (!async_is_finished(id)) std::this_thread::yield();
}

// The task system restarted as if the machine had `cpus` processors.
int fake_cpus = 0;
void restart_with_cpus(int cpus) {
    fake_cpus = cpus;
    _async_set_cpu_count_query([] { return fake_cpus; });
    _async_close();
    _async_init();
}

std::vector<std::string> lines_starting(const std::string& text, const std::string& prefix) {
    std::vector<std::string> out;
    for (const auto& l : split_lines(text))
        if (l.rfind(prefix, 0) == 0) out.push_back(l.substr(prefix.size()));
    return out;
}

// A task that holds its worker until the test opens the gate.
struct Gate {
    std::atomic<bool> open{false};
    static void wait(void* p) {
        auto* g = static_cast<Gate*>(p);
        while (!g->open.load()) std::this_thread::yield();
    }
};

}  // namespace

TEST(Tasks, IdsAreConsecutiveAcrossRunScheduleAndRunIo) {
    TaskId a = async_run(noop, nullptr);
    TaskId b = async_schedule(noop, 0, nullptr);
    TaskId c = async_run_io(noop, nullptr);
    TaskId d = async_run(noop, nullptr);
    EXPECT_EQ(a, 1u);
    EXPECT_EQ(b, 2u);
    EXPECT_EQ(c, 3u);
    EXPECT_EQ(d, 4u);
    async_process_schedule();
    for (TaskId id : {a, b, c, d}) wait_finished(id);
    // A second init while up changes nothing: the sequence goes on.
    _async_init();
    EXPECT_EQ(async_schedule(noop, 0, nullptr), 5u);
    async_process_schedule();
    _async_close();
    // A restart issues ids from 1 again.
    _async_init();
    EXPECT_EQ(async_schedule(noop, 0, nullptr), 1u);
    async_process_schedule();
}

TEST(Tasks, FinishedQueryAgreesWithTheTasksThatRan) {
    EXPECT_TRUE(async_is_finished(0));
    EXPECT_FALSE(async_is_finished(1));  // not issued yet

    Gate gate;
    TaskId held = async_run(Gate::wait, &gate);
    EXPECT_FALSE(async_is_finished(held));
    gate.open = true;
    wait_finished(held);

    // Ids that finish out of order, with holes below and above: scheduled
    // tasks due now finish at the next pass, those far ahead never do.
    std::mt19937 rng(7);
    std::vector<TaskId> ids;
    std::vector<bool> due;
    std::set<TaskId> finished{0, held};
    for (int round = 0; round < 40; ++round) {
        int n = 1 + rng() % 8;
        for (int i = 0; i < n; ++i) {
            bool now = rng() % 3 != 0;
            ids.push_back(async_schedule(noop, now ? 0 : 1000000, nullptr));
            due.push_back(now);
        }
        if (rng() % 2) {
            async_process_schedule();
            for (size_t i = 0; i < ids.size(); ++i)
                if (due[i]) finished.insert(ids[i]);
        }
        for (TaskId id = 0; id <= ids.back() + 2; ++id)
            ASSERT_EQ(async_is_finished(id), finished.count(id) == 1) << "id " << id;
    }
    testing::internal::CaptureStderr();
    _async_close();
    testing::internal::GetCapturedStderr();
}

TEST(Tasks, ZeroDelayRunsOnTheNextPassNotInsideSchedule) {
    std::atomic<int> runs{0};
    TaskId id = async_schedule(count_up, 0, &runs);
    EXPECT_EQ(runs.load(), 0);
    EXPECT_FALSE(async_is_finished(id));
    async_process_schedule();
    EXPECT_EQ(runs.load(), 1);
    EXPECT_TRUE(async_is_finished(id));
    async_process_schedule();
    EXPECT_EQ(runs.load(), 1);

    // Not before the delay has passed.
    Uint32 start = SDL_GetTicks();
    TaskId later = async_schedule(count_up, 40, &runs);
    async_process_schedule();
    if (SDL_GetTicks() - start < 40) {
        EXPECT_EQ(runs.load(), 1);
    }
    while (!async_is_finished(later)) async_process_schedule();
    EXPECT_GE(SDL_GetTicks() - start, 40u);
    EXPECT_EQ(runs.load(), 2);
}

namespace {
struct Chain {
    std::atomic<int> first{0}, second{0}, far{0};
    int second_inside_schedule = -1;
};
void chain_second(void* p) { ++static_cast<Chain*>(p)->second; }
void chain_far(void* p) { ++static_cast<Chain*>(p)->far; }
void chain_first(void* p) {
    auto* c = static_cast<Chain*>(p);
    ++c->first;
    async_schedule(chain_second, 0, c);
    async_schedule(chain_far, 60000, c);
    c->second_inside_schedule = c->second;
}
}  // namespace

TEST(Tasks, ATaskScheduledFromATaskCanRunInTheSamePass) {
    // The time is read once per pass, so a follow-up due at that moment runs
    // in the same pass. A millisecond tick between the read and the follow-up
    // defers it to the next pass; a few attempts rule that out.
    bool same_pass = false;
    for (int attempt = 0; attempt < 50 && !same_pass; ++attempt) {
        Chain c;
        async_schedule(chain_first, 0, &c);
        async_process_schedule();
        ASSERT_EQ(c.first.load(), 1);
        EXPECT_EQ(c.second_inside_schedule, 0);
        same_pass = c.second.load() == 1;
        async_process_schedule();
        EXPECT_EQ(c.second.load(), 1);
        EXPECT_EQ(c.far.load(), 0);
    }
    EXPECT_TRUE(same_pass);
    testing::internal::CaptureStderr();
    _async_close();
    testing::internal::GetCapturedStderr();
}

TEST(Tasks, CloseWarnsAboutUnfinishedWorkAndFreesEverything) {
    // Clean close: no warning, and every table goes back to the allocator.
    testing::internal::CaptureStderr();
    _async_close();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "INFO: Stopping worker threads...\n");
    uint32_t base = mem_count();
    _async_init();
    std::atomic<int> runs{0};
    for (int i = 0; i < 100; ++i) async_schedule(count_up, 0, &runs);
    for (int i = 0; i < 100; ++i) async_run(count_up, &runs);
    for (int i = 0; i < 100; ++i) async_run_io(count_up, &runs);
    while (runs.load() < 300) async_process_schedule();
    for (TaskId id = 1; id <= 300; ++id) wait_finished(id);
    testing::internal::CaptureStderr();
    _async_close();
    std::string clean = testing::internal::GetCapturedStderr();
    EXPECT_EQ(clean.find("WARNING"), std::string::npos) << clean;
    EXPECT_EQ(mem_count(), base);

    // A task 10 seconds ahead never runs and leaves both warnings.
    _async_init();
    TaskId id = async_schedule(count_up, 10000, &runs);
    testing::internal::CaptureStderr();
    _async_close();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "INFO: Stopping worker threads...\n"
              "WARNING: Closing scheduler with unfinished tasks!\n"
              "WARNING: Closing task state tracker with unfinished tasks!\n");
    EXPECT_EQ(runs.load(), 300);
    EXPECT_EQ(mem_count(), base);
    (void)id;

    // Closing twice, or before init, does nothing.
    testing::internal::CaptureStderr();
    _async_close();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(Tasks, ASecondInitAfterCloseStartsClean) {
    // The first run leaves what it can: threads started, ids issued, a task
    // scheduled far ahead that never runs.
    restart_with_cpus(2);
    std::atomic<int> runs{0};
    testing::internal::CaptureStderr();
    wait_finished(async_run(count_up, &runs));
    wait_finished(async_run_io(count_up, &runs));
    async_schedule(count_up, 10000, &runs);
    _async_close();
    testing::internal::GetCapturedStderr();
    uint32_t base = mem_count();

    testing::internal::CaptureStderr();
    _async_init();
    // Ids start from 1 again, and none counts as finished before it has run.
    EXPECT_FALSE(async_is_finished(1));
    EXPECT_FALSE(async_is_finished(3));
    TaskId a = async_run(count_up, &runs);
    EXPECT_EQ(a, 1u);
    wait_finished(a);
    wait_finished(async_run_io(count_up, &runs));
    // Only this run's scheduled task is due; the first run's is gone.
    TaskId c = async_schedule(count_up, 0, &runs);
    EXPECT_EQ(c, 3u);
    while (!async_is_finished(c)) async_process_schedule();
    async_process_schedule();
    EXPECT_EQ(runs.load(), 5);
    std::string err = testing::internal::GetCapturedStderr();
    // Its threads are started anew.
    EXPECT_EQ(lines_starting(err, "INFO: Created thread "),
              (std::vector<std::string>{"async 0", "io"}));

    testing::internal::CaptureStderr();
    _async_close();
    err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.find("WARNING"), std::string::npos) << err;
    EXPECT_EQ(lines_starting(err, "INFO: Thread ").size(), 2u) << err;
    EXPECT_EQ(mem_count(), base);
    _async_init();
}

namespace {
void log_ran(void*) { fprintf(stderr, "INFO: task ran\n"); }
}  // namespace

TEST(Tasks, WorkerCountFollowsTheProcessorCount) {
    struct Case {
        int reported, cpu_count, workers;
    };
    const Case cases[] = {{1, 1, 1}, {2, 2, 1},   {3, 3, 2},      {8, 8, 7},
                          {0, 1, 1}, {300, 1, 1}, {256, 256, 15}, {64, 64, 15}};
    for (const Case& c : cases) {
        SCOPED_TRACE("reported " + std::to_string(c.reported));
        restart_with_cpus(c.reported);
        EXPECT_EQ(async_cpu_count(), c.cpu_count);
        testing::internal::CaptureStderr();
        wait_finished(async_run(log_ran, nullptr));
        wait_finished(async_run(noop, nullptr));  // creates nothing more
        wait_finished(async_run_io(noop, nullptr));
        std::string err = testing::internal::GetCapturedStderr();
        std::vector<std::string> expect;
        for (int i = 0; i < c.workers; ++i) expect.push_back("async " + std::to_string(i));
        expect.push_back("io");
        EXPECT_EQ(lines_starting(err, "INFO: Created thread "), expect);
        // Every worker exists before the first task is queued.
        size_t last_created = err.find("Created thread async " + std::to_string(c.workers - 1));
        EXPECT_LT(last_created, err.find("INFO: task ran"));

        testing::internal::CaptureStderr();
        _async_close();
        err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(lines_starting(err, "INFO: Thread ").size(), expect.size());
    }
    _async_set_cpu_count_query(nullptr);
    int n = async_cpu_count();
    EXPECT_GE(n, 1);
    EXPECT_LE(n, 256);
}

namespace {
void record_name(void* p) { *static_cast<std::string*>(p) = _async_thread_name(); }
}  // namespace

TEST(Tasks, ThreadNames) {
    restart_with_cpus(4);
    EXPECT_STREQ(_async_thread_name(), "main");
    std::string names[4];
    wait_finished(async_run(record_name, &names[0]));
    wait_finished(async_run_io(record_name, &names[1]));
    async_schedule(record_name, 0, &names[2]);
    async_process_schedule();
    std::thread([&] { names[3] = _async_thread_name(); }).join();
    EXPECT_EQ(names[0].rfind("async ", 0), 0u) << names[0];
    EXPECT_EQ(names[1], "io");
    EXPECT_EQ(names[2], "main");
    EXPECT_EQ(names[3], "main");
    testing::internal::CaptureStderr();
    _async_close();
    testing::internal::GetCapturedStderr();
}

namespace {
struct Order {
    std::vector<int> seen;  // touched only by the one thread serving the queue
};
struct OrderedTask {
    Order* order;
    int index;
};
void record_order(void* p) {
    auto* t = static_cast<OrderedTask*>(p);
    t->order->seen.push_back(t->index);
}
}  // namespace

TEST(Tasks, QueuedTasksKeepTheirOrderWhileThePoolGrows) {
    // One worker and the I/O thread, both held while hundreds of tasks pile
    // up: their records move several times with live links between them.
    restart_with_cpus(1);
    Gate gate;
    async_run(Gate::wait, &gate);
    async_run_io(Gate::wait, &gate);
    constexpr int n = 700;
    Order orders[2];
    std::vector<OrderedTask> tasks[2];
    tasks[0].resize(n);
    tasks[1].resize(n);
    TaskId last[2] = {};
    for (int i = 0; i < n; ++i)
        for (int q = 0; q < 2; ++q) {
            tasks[q][i] = OrderedTask{&orders[q], i};
            last[q] = q ? async_run_io(record_order, &tasks[q][i])
                        : async_run(record_order, &tasks[q][i]);
        }
    gate.open = true;
    wait_finished(last[0]);
    wait_finished(last[1]);
    for (auto& o : orders) {
        ASSERT_EQ(o.seen.size(), size_t(n));
        for (int i = 0; i < n; ++i) ASSERT_EQ(o.seen[i], i);
    }
    // A second round reuses the cells.
    MemStats before, after;
    mem_stats(&before);
    for (int i = 0; i < n; ++i) last[0] = async_run(noop, nullptr);
    wait_finished(last[0]);
    mem_stats(&after);
    EXPECT_EQ(after.bytes_allocated, before.bytes_allocated);
    testing::internal::CaptureStderr();
    _async_close();
    EXPECT_EQ(testing::internal::GetCapturedStderr().find("WARNING"), std::string::npos);
}

namespace {
struct Tally {
    std::atomic<int> hits[4 * 600];
};
struct Slot {
    Tally* tally;
    int index;
};
void hit(void* p) {
    auto* s = static_cast<Slot*>(p);
    ++s->tally->hits[s->index];
}
}  // namespace

TEST(Tasks, ManyTasksFromSeveralThreads) {
    restart_with_cpus(4);
    constexpr int producers = 4, per_producer = 600;
    auto tally = std::make_unique<Tally>();
    for (auto& h : tally->hits) h = 0;
    std::vector<Slot> slots(producers * per_producer);
    std::vector<TaskId> ids(slots.size());
    std::atomic<int> done_producing{0};
    std::vector<std::thread> threads;
    for (int p = 0; p < producers; ++p)
        threads.emplace_back([&, p] {
            for (int i = 0; i < per_producer; ++i) {
                int k = p * per_producer + i;
                slots[k] = Slot{tally.get(), k};
                switch (k % 3) {
                    case 0: ids[k] = async_run(hit, &slots[k]); break;
                    case 1: ids[k] = async_run_io(hit, &slots[k]); break;
                    default: ids[k] = async_schedule(hit, 0, &slots[k]);
                }
            }
            ++done_producing;
        });
    // The main thread runs the schedule while the producers queue.
    while (done_producing.load() < producers) async_process_schedule();
    for (auto& t : threads) t.join();
    async_process_schedule();
    for (TaskId id : ids) wait_finished(id);
    std::set<TaskId> unique(ids.begin(), ids.end());
    EXPECT_EQ(unique.size(), ids.size());
    EXPECT_EQ(*unique.begin(), 1u);
    EXPECT_EQ(*unique.rbegin(), TaskId(ids.size()));
    for (size_t k = 0; k < slots.size(); ++k) ASSERT_EQ(tally->hits[k].load(), 1) << k;
    testing::internal::CaptureStderr();
    _async_close();
    EXPECT_EQ(testing::internal::GetCapturedStderr().find("WARNING"), std::string::npos);
}

namespace {
// Keeps queueing itself, alternating between the two queues, until the
// queueing is refused at shutdown.
std::atomic<int> relay_runs{0};
void relay(void*) {
    int n = ++relay_runs;
    if (n % 2)
        async_run_io(relay, nullptr);
    else
        async_run(relay, nullptr);
}
}  // namespace

TEST(Tasks, CloseWhileTasksKeepQueueingFollowUps) {
    restart_with_cpus(2);
    async_run(relay, nullptr);  // its first follow-up starts the I/O thread
    while (relay_runs.load() < 1000) std::this_thread::yield();
    testing::internal::CaptureStderr();
    _async_close();
    std::string err = testing::internal::GetCapturedStderr();
    // The follow-up queued last never ran.
    EXPECT_NE(err.find("WARNING: Closing task state tracker with unfinished tasks!"),
              std::string::npos)
        << err;
    EXPECT_EQ(lines_starting(err, "INFO: Thread ").size(), 2u) << err;
}
