// Script host figures, each beside a reference measured in the same run:
//   vec2 arithmetic in a script call   vs the same call on plain Lua numbers
//                                      and vs a call of an empty function
//   one state-stack step (empty state) vs one call of an empty script function
//   many small tables, pooled state    vs the plain allocator
//   call-heavy script under profiler   vs the same script without it
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "korvo/async.h"
#include "korvo/log.h"
#include "tamsa/profiler.h"
#include "tamsa/states.h"
#include "tamsa/tamsa.h"

namespace {

void load(const char* code) {
    if (luaL_dostring(tamsa_lua_state(), code) != 0) {
        fprintf(stderr, "%s\n", lua_tostring(tamsa_lua_state(), -1));
        abort();
    }
}

const char* const functions = R"lua(
function empty() return 0 end
function vec_math()
  local a = vec2(1, 2) + vec2(3, 4) * 2 - vec2(0.5, 0.5)
  return a.x + a.y
end
function plain_math()
  local ax, ay = 1 + 3 * 2 - 0.5, 2 + 4 * 2 - 0.5
  return ax + ay
end
function small_tables()
  for i = 1, 1000 do local t = {i} end
  return 0
end
local function leaf(x) return x + 1 end
function call_heavy()
  local s = 0
  for i = 1, 1000 do s = leaf(s) end
  return s
end
)lua";

void BM_ScriptCall(benchmark::State& state, const char* name) {
    tamsa_init();
    load(functions);
    for (auto _ : state) benchmark::DoNotOptimize(tamsa_call(name, ""));
    tamsa_close();
}
BENCHMARK_CAPTURE(BM_ScriptCall, empty_reference, "empty");
BENCHMARK_CAPTURE(BM_ScriptCall, plain_numbers_reference, "plain_math");
BENCHMARK_CAPTURE(BM_ScriptCall, vec2_arithmetic, "vec_math");

float bench_clock = 0;
float clock_s(void) { return bench_clock; }
void no_present(void) {}
bool advance(void) {
    bench_clock += 0.016f;
    return true;
}

void BM_StatesStepEmptyState(benchmark::State& state) {
    tamsa_init();
    StatesPlatform platform = {clock_s, no_present, advance};
    tamsa_states_set_platform(&platform);
    load("states.register('empty', {}) states.push('empty')");
    tamsa_states_start();
    for (auto _ : state) benchmark::DoNotOptimize(tamsa_states_step());
    load("states.pop()");
    tamsa_states_set_platform(nullptr);
    tamsa_close();
}
BENCHMARK(BM_StatesStepEmptyState);

void BM_SmallTables(benchmark::State& state) {
    tamsa_init_ex(state.range(0) != 0);
    load(functions);
    for (auto _ : state) benchmark::DoNotOptimize(tamsa_call("small_tables", ""));
    tamsa_close();
}
BENCHMARK(BM_SmallTables)->ArgName("pooled")->Arg(0)->Arg(1);

void BM_CallHeavy(benchmark::State& state) {
    tamsa_init();
    load(functions);
    bool profiled = state.range(0) != 0;
    if (profiled) profiler_init(tamsa_lua_state());
    for (auto _ : state) benchmark::DoNotOptimize(tamsa_call("call_heavy", ""));
    if (profiled) {
        // The report goes to /dev/null: it is not part of the figure.
        fflush(stdout);
        int saved = dup(1);
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        profiler_close(tamsa_lua_state());
        fflush(stdout);
        dup2(saved, 1);
        close(null);
        close(saved);
    }
    tamsa_close();
}
BENCHMARK(BM_CallHeavy)->ArgName("profiled")->Arg(0)->Arg(1);

}  // namespace

int main(int argc, char** argv) {
    _async_init();
    log_set_level(0);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    _async_close();
    return 0;
}
