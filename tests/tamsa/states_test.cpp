// The state stack stepped frame by frame on a controlled clock: every
// system update advances the frame clock by 16 ms, as the platform's does.
#include "tamsa/states.h"

#include <gtest/gtest.h>

#include <string>

#include "korvo/files.h"
#include "korvo/memory.h"
#include "tamsa/tamsa.h"
#include "test_util.h"

using namespace testutil;

namespace {

// Read back as seconds by fake_time_s, so each test starts at 1.000 s; SetUp resets it because
// namespace globals outlive a single test.
float clock_ms = 1000;
// Counts fake_present calls, so a test can check that a frame never reached presenting.
int presents = 0;
// Set by a test to make the next system update report a quit.
bool quit_requested = false;

// Declared ahead because fake_present needs it, and its body needs L(), which is defined further
// down.
void record(const char* text);

// The clock is kept in milliseconds and returned in seconds: after 10 updates clock_ms is 1160,
// which reads as 1.16.
float fake_time_s(void) { return clock_ms / 1000.0f; }
void fake_present(void) {
    presents++;
    record("present");
}
bool fake_system_update(void) {
    if (quit_requested) return false;
    // Each frame that is not quitting moves the clock by exactly 16 ms, so every state time and
    // transition progress below is a multiple of 0.016 s.
    clock_ms += 16;
    return true;
}
// Positional initialisation fills StatesPlatform's fields in declaration order: time, present,
// system update.
const StatesPlatform fake = {fake_time_s, fake_present, fake_system_update};

// Every script state made by mk() writes its calls into the global list E.
const char* const prelude = R"lua(
E = {}
function ev(s) E[#E + 1] = s end
actions, saves, keep = {}, {}, {}
function mk(name)
  local s = {}
  for _, f in ipairs({'init', 'close', 'preenter', 'enter', 'leave', 'postleave'}) do
    s[f] = function() ev(name .. '.' .. f) end
  end
  s.update = function()
    ev(name .. '.update')
    local a = actions[name]
    if a then actions[name] = nil; a() end
    return keep[name] ~= false
  end
  s.render = function(t) ev(string.format('%s.render(%.5f)', name, t)); return true end
  s.save = function() return saves[name] end
  s.load = function(d) ev(name .. '.load(' .. d .. ')') end
  states.register(name, s)
  return s
end
)lua";

// Fetched on every use so the helpers follow the current host when a test closes it and starts
// another.
lua_State* L() { return tamsa_lua_state(); }

void run(const std::string& code) {
    // An ASSERT here returns only from run, not from the calling test; on failure it prints the
    // Lua error message left on the stack.
    ASSERT_EQ(luaL_dostring(L(), code.c_str()), 0) << lua_tostring(L(), -1);
}

void record(const char* text) {
    // Goes through the script's ev, so engine-side events such as present land in E in their true
    // order among the script state calls.
    lua_getglobal(L(), "ev");
    lua_pushstring(L(), text);
    lua_call(L(), 1, 0);
}

// The calls recorded since the last look, separated by blanks.
std::string events() {
    // Joining and clearing in one chunk makes each events() call report only what happened since
    // the previous one; an empty E yields "".
    run("joined = table.concat(E, ' ') E = {}");
    lua_getglobal(L(), "joined");
    // Copied into a std::string before the pop, because the char pointer from lua_tostring is
    // valid only while the value stays on the stack.
    std::string s = lua_tostring(L(), -1);
    lua_pop(L(), 1);
    return s;
}

class States : public testing::Test {
protected:
    void SetUp() override {
        clock_ms = 1000;
        presents = 0;
        quit_requested = false;
        // Taken before tamsa_init so that TearDown can require every block the host allocated to
        // have been freed.
        blocks_ = mem_count();
        tamsa_init();
        // The platform is set after init and before the prelude runs, the same order the tests use
        // when they rebuild a host by hand.
        tamsa_states_set_platform(&fake);
        run(prelude);
    }
    void TearDown() override {
        tamsa_states_set_platform(nullptr);
        // Tests that already closed the host themselves leave no Lua state, so closing is skipped
        // for them.
        if (L()) tamsa_close();
        EXPECT_EQ(mem_count(), blocks_);
    }
    uint32_t blocks_ = 0;
};

TEST_F(States, StartCallsInitOnEveryNameAndPreenterTwice) {
    // Pushing before the loop starts calls preenter at once; start then calls init on each
    // registered name in registration order, followed by preenter and enter for the top state.
    run("mk('a') mk('b') states.push('a')");
    EXPECT_EQ(events(), "a.preenter");
    tamsa_states_start();
    EXPECT_EQ(events(), "a.init b.init a.preenter a.enter");
    EXPECT_TRUE(tamsa_states_step());
    // Outside a transition render gets 0.
    EXPECT_EQ(events(), "a.update a.render(0.00000) present");
    tamsa_states_end();
    // end leaves only the top state but closes every registered name; a stays on the stack, which
    // is what triggers the close warning below.
    EXPECT_EQ(events(), "a.leave a.postleave a.close b.close");
    testing::internal::CaptureStderr();
    tamsa_close();
    EXPECT_NE(testing::internal::GetCapturedStderr().find(
                  "WARNING: Closing states subsystem with non-empty stack."),
              std::string::npos);
}

TEST_F(States, EmptyStackEndsTheLoopAfterOneFrame) {
    testing::internal::CaptureStderr();
    tamsa_states_start();
    EXPECT_NE(testing::internal::GetCapturedStderr().find(
                  "WARNING: Entering main loop with empty state stack"),
              std::string::npos);
    // With nothing stacked the first step returns false before anything is presented.
    EXPECT_FALSE(tamsa_states_step());
    EXPECT_EQ(presents, 0);
}

TEST_F(States, DefaultLengthTakesOneStepWithoutDrawing) {
    // The push happens inside a's update, while a frame is in progress.
    run("mk('a') mk('b') states.push('a') actions.a = function() states.push('b') end");
    tamsa_states_start();
    // Discards the events from start, so only the frames are compared.
    events();
    EXPECT_TRUE(tamsa_states_step());
    // With the default length of 0, the push calls a.leave and b.preenter at once, and the same
    // frame still renders a alone.
    EXPECT_EQ(events(), "a.update a.leave b.preenter a.render(0.00000) present");
    EXPECT_TRUE(tamsa_states_step());
    // The next step only finishes the transition, with no update, render or present; b runs
    // normally from the step after that.
    EXPECT_EQ(events(), "a.postleave b.enter");
    EXPECT_TRUE(tamsa_states_step());
    EXPECT_EQ(events(), "b.update b.render(0.00000) present");
}

TEST_F(States, TransitionLengths) {
    struct Case {
        double len;
        int min_steps, max_steps;  // steps that render both states
    } cases[] = {{0, 0, 0}, {0.5, 30, 32}, {2, 0, 0}, {-1, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.len);
        run("states.transition_len = " + std::to_string(c.len));
        // The value set from script reads back unchanged through the C API, even for 2 and -1.
        EXPECT_FLOAT_EQ(tamsa_states_transition_len(), (float)c.len);
        // Removes the registered script state tables before the host is rebuilt.
        run("states.storage = nil");
        tamsa_close();
        // Each case runs in a fresh host, in SetUp's order, so no stack, transition or name
        // carries over from the previous case.
        tamsa_init();
        tamsa_states_set_platform(&fake);
        run(prelude);
        tamsa_states_set_transition_len((float)c.len);
        run("mk('a') mk('b') states.push('a')");
        tamsa_states_start();
        // One plain frame runs first, so the push of b comes while the loop is running.
        tamsa_states_step();
        run("states.push('b')");
        events();
        int rendering = 0;
        float last = 0;
        for (;;) {
            ASSERT_TRUE(tamsa_states_step());
            run("n = #E first = E[1] second = E[2]");
            std::string e = events();
            // The step that prints only postleave and enter ends the transition; for the lengths
            // that give no blended frames, it is the first step.
            if (e == "a.postleave b.enter") break;
            // a leaves with p rising from 0.00001 to 0.9999; b enters at p - 1.
            float p = 0, q = 0;
            // A blended frame renders a with progress p and b with p - 1, then presents once.
            ASSERT_EQ(sscanf(e.c_str(), "a.render(%f) b.render(%f) present", &p, &q), 2) << e;
            EXPECT_NEAR(q, p - 1, 1e-4);
            EXPECT_GT(p, last);
            if (rendering > 0) {
                // From the second blended frame on, progress grows by 16 ms / 0.5 s = 0.032 per
                // step.
                EXPECT_NEAR(p - last, 0.032, 1e-3);
            }
            last = p;
            // Caps the loop, so a transition that never ends fails the test instead of hanging it.
            ASSERT_LT(++rendering, 100);
        }
        EXPECT_GE(rendering, c.min_steps);
        EXPECT_LE(rendering, c.max_steps);
        tamsa_states_step();
        EXPECT_EQ(events(), "b.update b.render(0.00000) present");
        // Empties the stack so the close at the start of the next case does not warn about a
        // non-empty stack.
        run("states.pop_multi(2)");
    }
    // A length that is not a number counts as 0.
    run("states.transition_len = 'long'");
    // The string is stored but reads back as 0.
    EXPECT_EQ(tamsa_states_transition_len(), 0.0f);
}

// A host closed in the middle of a transition leaves nothing behind: the next
// host in the same process starts with no transition, names or stack.
TEST_F(States, SecondHostStartsClean) {
    run("mk('a') mk('b') states.push('a')");
    tamsa_states_start();
    tamsa_states_step();
    // Pushed after a frame has run, so the host is closed with a transition pending and a still on
    // the stack.
    run("states.push('b')");
    testing::internal::CaptureStderr();
    // Closing with a non-empty stack warns; stderr is captured only to keep that warning out of
    // the test output.
    tamsa_close();
    testing::internal::GetCapturedStderr();

    tamsa_init();
    tamsa_states_set_platform(&fake);
    run(prelude);
    testing::internal::CaptureStderr();
    tamsa_states_start();
    testing::internal::GetCapturedStderr();
    EXPECT_FALSE(tamsa_states_step());
    EXPECT_EQ(tamsa_states_count(), 0u);
    // A null name asks for the top state's time, which is 0 when nothing is stacked.
    EXPECT_EQ(tamsa_state_time(nullptr), 0.0f);
    EXPECT_EQ(events(), "");

    run("mk('c') states.push('c')");
    tamsa_states_start();
    EXPECT_TRUE(tamsa_states_step());
    // c.preenter comes from the push before start; start then calls init, preenter and enter, and
    // the first frame runs.
    EXPECT_EQ(events(), "c.preenter c.init c.preenter c.enter c.update c.render(0.00000) present");
}

TEST_F(States, PoppingTheLastStateEndsTheLoop) {
    run("mk('a') states.push('a') actions.a = function() states.pop() end");
    tamsa_states_start();
    events();
    testing::internal::CaptureStderr();
    // Popping the only state in update calls a.leave and ends the step before anything is rendered
    // or presented; postleave does not come in this step.
    EXPECT_FALSE(tamsa_states_step());
    EXPECT_NE(testing::internal::GetCapturedStderr().find("WARNING: Stack was just emptied"),
              std::string::npos);
    EXPECT_EQ(events(), "a.update a.leave");
    EXPECT_EQ(presents, 0);
}

TEST_F(States, FalseFromUpdateOrRenderOrQuitStopsTheLoop) {
    run("mk('a') states.push('a') keep.a = false");
    tamsa_states_start();
    EXPECT_FALSE(tamsa_states_step());
    // The step still returns false without another start: the stop stays set until
    // tamsa_states_start is called again.
    EXPECT_FALSE(tamsa_states_step());  // breakout stays set
    // The original render is kept in a global so it can be restored; the replacement returns nil,
    // which stops the loop the same way false does.
    run("keep.a = true storage_render = states.storage.a.render "
        "states.storage.a.render = function() return nil end");
    // Restarting clears the earlier stop, so the nil from render is what stops this step.
    tamsa_states_start();
    EXPECT_FALSE(tamsa_states_step());
    run("states.storage.a.render = storage_render");
    tamsa_states_start();
    EXPECT_TRUE(tamsa_states_step());
    quit_requested = true;
    // A false from the platform's system update ends the step even though the state keeps going.
    EXPECT_FALSE(tamsa_states_step());
}

TEST_F(States, ReplacePopMultiAndPushMultiSequences) {
    run("mk('a') mk('b') mk('c') mk('d') states.push('a')");
    tamsa_states_start();
    events();
    run("states.replace('b')");
    EXPECT_EQ(events(), "a.leave b.preenter");
    tamsa_states_step();
    EXPECT_EQ(events(), "a.postleave b.enter");
    run("states.push_multi({'c', 'd'})");
    // Of the pushed names only the new top, d, gets preenter; c gets no call.
    EXPECT_EQ(events(), "b.leave d.preenter");
    tamsa_states_step();
    EXPECT_EQ(events(), "b.postleave d.enter");
    run("states.pop_multi(2)");
    // Popping two from b, c, d calls leave on d and preenter on b; c, removed from the middle,
    // gets no call.
    EXPECT_EQ(events(), "d.leave b.preenter");
    EXPECT_EQ(tamsa_states_count(), 1u);
    EXPECT_STREQ(tamsa_states_at(0), "b");
    tamsa_states_step();
    EXPECT_EQ(events(), "d.postleave b.enter");
    run("states.pop_multi(0)");
    // A pop of zero still runs leave and preenter on the same top state.
    EXPECT_EQ(events(), "b.leave b.preenter");
    tamsa_states_step();  // from and to are both b: no transition runs
    EXPECT_EQ(events(), "b.update b.render(0.00000) present");
}

TEST_F(States, StateTimes) {
    run("mk('a') mk('b') states.push('a')");
    tamsa_states_start();                              // a entered at 1.000
    for (int i = 0; i < 10; i++) tamsa_states_step();  // clock 1.160
    run("states.push('b')");                           // a active 0.160
    tamsa_states_step();  // ends the transition: b entered at 1.160, clock 1.176
    for (int i = 0; i < 5; i++) tamsa_states_step();  // clock 1.256
    // a ran from 1.000 to 1.160, which gives 0.160; b ran from 1.160 to 1.256, which gives 0.096.
    EXPECT_NEAR(tamsa_state_time("a"), 0.160, 1e-4);
    EXPECT_NEAR(tamsa_state_time("b"), 0.096, 1e-4);
    EXPECT_NEAR(tamsa_state_time(nullptr), 0.096, 1e-4);
    // The script's states.time gives the same values, and with no argument it returns the top
    // state's time.
    run("ta, tb, top = states.time('a'), states.time('b'), states.time()");
    run("assert(math.abs(ta - 0.16) < 1e-4 and math.abs(tb - 0.096) < 1e-4 and top == tb)");
    run("states.pop()");  // b active 0.096; a comes back
    // During the transition a has not been entered again: only its earlier time counts.
    EXPECT_NEAR(tamsa_state_time(nullptr), 0.160, 1e-4);
    EXPECT_NEAR(tamsa_state_time("a"), 0.160, 1e-4);
    for (int i = 0; i < 4; i++) tamsa_states_step();  // a entered at 1.256, clock 1.320
    // Time adds up across entries: a's earlier 0.160 plus 1.320 - 1.256 = 0.064 for the second
    // stay.
    EXPECT_NEAR(tamsa_state_time("a"), 0.160 + 0.064, 1e-4);
    EXPECT_NEAR(tamsa_state_time("b"), 0.096, 1e-4);
}

// A state left while the transition into it still runs was never entered:
// its time must not take the span since its earlier entry (or since 0).
TEST_F(States, StateLeftBeforeItsTransitionEndedGainsNoTime) {
    run("mk('a') mk('b') states.push('a')");
    tamsa_states_start();
    // Half a second gives about 31 blended frames, so b is still not entered after three steps.
    run("states.transition_len = 0.5 states.push('b')");
    for (int i = 0; i < 3; i++) tamsa_states_step();
    run("states.pop()");  // b never entered
    EXPECT_NEAR(tamsa_state_time("b"), 0.0, 1e-4);
    // Forty steps are more than the roughly 31 frames that the half-second transition back into a
    // needs.
    for (int i = 0; i < 40; i++) tamsa_states_step();  // back in a
    run("states.transition_len = 0 states.push('b')");
    // An entry is stamped with the clock from before its step's 16 ms advance, so six steps count
    // 6 × 16 = 96 ms.
    for (int i = 0; i < 6; i++) tamsa_states_step();  // b entered, then 5 more frames
    run("states.pop()");
    EXPECT_NEAR(tamsa_state_time("b"), 0.096, 1e-4);
    for (int i = 0; i < 10; i++) tamsa_states_step();
    // Pushed once more and pushed over before it was entered: still 0.096.
    run("states.transition_len = 0.5 states.push('b')");
    tamsa_states_step();
    // b is pushed over before its transition ends, so it keeps its earlier 0.096.
    run("states.push('a')");
    EXPECT_NEAR(tamsa_state_time("b"), 0.096, 1e-4);
}

TEST_F(States, RegisteringANameTwice) {
    // The second mk('a') registers a new table under the same name; the override gives its update
    // a distinct event.
    run("mk('a') states.push('a') a2 = mk('a') a2.update = function() ev('new update') return true "
        "end");
    tamsa_states_start();
    // The first a.preenter comes from the table pushed before the re-registration; start then runs
    // init once per registration.
    EXPECT_EQ(events(), "a.preenter a.init a.init a.preenter a.enter");
    tamsa_states_step();
    // Updates go to the newer table.
    EXPECT_EQ(events(), "new update a.render(0.00000) present");
    tamsa_states_end();
    // close also runs once per registration.
    EXPECT_EQ(events(), "a.leave a.postleave a.close a.close");
}

TEST_F(States, MissingStorageEntryIsFatal) {
    run("mk('a') states.push('a') states.storage.a = nil");
    // With the state's table removed from states.storage, the first init call exits the process
    // with code 1; EXPECT_EXIT runs it in a separate child process.
    EXPECT_EXIT(tamsa_states_start(), testing::ExitedWithCode(1),
                "Unable to call state func a.init! No such state.");
}

TEST_F(States, PreRenderCallbackRunsBeforePresenting) {
    run("mk('a') states.push('a') states.prerender_callback(function() ev('pre') end)");
    tamsa_states_start();
    events();
    tamsa_states_step();
    // The callback runs after the state renders and before the frame is presented.
    EXPECT_EQ(events(), "a.update a.render(0.00000) pre present");
    // Passing nil removes the script callback.
    run("states.prerender_callback(nil)");
    tamsa_states_step();
    EXPECT_EQ(events(), "a.update a.render(0.00000) present");
    // Being static, the counter needs no capture, so the lambda converts to a plain function
    // pointer.
    static int engine_calls = 0;
    tamsa_states_prerender_cb([] { engine_calls++; });
    tamsa_states_step();
    EXPECT_EQ(engine_calls, 1);
}

std::string engine_log;
// Positional: init, close, preenter, enter, leave, postleave, save, load, update, render, in
// StateCallbacks' declaration order.
const StateCallbacks engine_state = {
    [] { engine_log += "init "; },
    [] { engine_log += "close "; },
    [] { engine_log += "preenter "; },
    [] { engine_log += "enter "; },
    [] { engine_log += "leave "; },
    [] { engine_log += "postleave "; },
    [] { engine_log += "save "; },
    [](const char* d) { engine_log += d ? "load " : "load(null) "; },
    [] {
        engine_log += "update ";
        return true;
    },
    [](float t) {
        // std::to_string on a float prints six decimals, hence "render(0.000000)" in the expected
        // log.
        engine_log += "render(" + std::to_string(t) + ") ";
        return true;
    },
};

TEST_F(States, EngineCallbackStates) {
    engine_log.clear();
    tamsa_states_register("eng", &engine_state);
    // A state whose callbacks are all null; it registers and is stacked like any other.
    StateCallbacks empty = {};
    tamsa_states_register("nothing", &empty);
    tamsa_states_push("eng");
    tamsa_states_start();
    EXPECT_TRUE(tamsa_states_step());
    // "preenter" comes from the push before start; "nothing" gets no init because it has no
    // callbacks.
    EXPECT_EQ(engine_log, "preenter init preenter enter update render(0.000000) ");
    tamsa_states_push("nothing");
    tamsa_states_step();
    tamsa_states_step();  // a state of null callbacks keeps the loop going
    EXPECT_TRUE(tamsa_states_step());
    TempDir dir;
    testing::internal::CaptureStderr();
    // The save warns about skipping a state, and each entry is still written with a data length of
    // 0.
    tamsa_states_save(dir.file("s.db").c_str());
    EXPECT_NE(testing::internal::GetCapturedStderr().find("WARNING: Skipped save"),
              std::string::npos);
    EXPECT_EQ(read_file(dir.file("s.db")),
              std::string("TSV0\x02\0\0\0\x03\0\0\0eng\0\0\0\0\x07\0\0\0nothing\0\0\0\0", 34));
    tamsa_states_pop_multi(2);
    engine_log.clear();
    EXPECT_TRUE(tamsa_states_load(dir.file("s.db").c_str()));
    // A data length of 0 reaches the engine-side load as a null pointer; "nothing" has no load
    // callback, so the log holds a single entry.
    EXPECT_EQ(engine_log, "load(null) ");
    EXPECT_EQ(tamsa_states_count(), 2u);
    // Engine-side misuse: replacing on an empty stack and popping too many are harmless.
    tamsa_states_pop_multi(5);
    EXPECT_EQ(tamsa_states_count(), 0u);
    tamsa_states_pop();
    tamsa_states_replace("eng");
    EXPECT_EQ(tamsa_states_count(), 0u);
    // Pushing a name that was never registered exits with code 1.
    EXPECT_EXIT(tamsa_states_push("unknown"), testing::ExitedWithCode(1), "No such state!");
}

TEST_F(States, SaveAndLoadTheStack) {
    run("mk('a') mk('b') saves.a = 'x=1' states.push_multi({'a', 'b'})");
    TempDir dir;
    std::string path = dir.file("stack.db");
    run("states.save('" + path + "')");
    // a saves the 3 bytes "x=1" and b saves nothing: 4 + 4 + (4 + 1 + 4 + 3) + (4 + 1 + 4) = 29
    // bytes.
    EXPECT_EQ(read_file(path), std::string("TSV0\x02\0\0\0\x01\0\0\0a\x03\0\0\0x=1"
                                           "\x01\0\0\0b\0\0\0\0",
                                           29));
    run("states.pop_multi(2)");
    events();
    run("loaded = states.load('" + path + "')");
    run("assert(loaded == true)");
    // A script state with no saved data is loaded with an empty string, not nil.
    EXPECT_EQ(events(), "a.load(x=1) b.load()");
    EXPECT_EQ(tamsa_states_count(), 2u);
    // Index 0 is the top of the stack, the state saved last.
    EXPECT_STREQ(tamsa_states_at(0), "b");
    // Loading adds to what is there; a number saved is data too; data stops at a zero byte.
    run("saves.b = 42 saves.a = 'p\\0q' states.save('" + path + "') states.pop_multi(2)");
    run("states.push('b')");
    events();
    EXPECT_TRUE(tamsa_states_load(path.c_str()));
    EXPECT_EQ(events(), "a.load(p) b.load(42)");
    // Loading pushes the two saved states on top of the b already stacked, giving 3.
    EXPECT_EQ(tamsa_states_count(), 3u);
    // A file that is not there makes load return false.
    EXPECT_FALSE(tamsa_states_load(dir.file("missing.db").c_str()));
    run("states.pop_multi(3)");
    // Suspending writes states.db in the working folder only when states are stacked.
    char* old = getcwd(nullptr, 0);
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    // With the stack empty, suspending writes no file.
    tamsa_states_app_suspend();
    EXPECT_FALSE(file_exists(dir.file("states.db")));
    run("states.push('a')");
    tamsa_states_app_suspend();
    EXPECT_TRUE(file_exists(dir.file("states.db")));
    EXPECT_EQ(chdir(old), 0);
    free(old);
}

TEST_F(States, SaveThatFailsLeavesTheOldFileWhole) {
    run("mk('a') mk('b') saves.a = 'x=1' states.push_multi({'a', 'b'})");
    TempDir dir;
    std::string path = dir.file("stack.db");
    run("states.save('" + path + "')");
    const std::string before = read_file(path);
    ASSERT_EQ(before.size(), 29u);
    // The second state's save raises: the error reaches the script's pcall and
    // the file on disk is the old one, with nothing left beside it.
    run("local s = mk('b') s.save = function() error('no room') end");
    run("ok, err = pcall(states.save, '" + path + "')");
    run("assert(ok == false and err:find('no room'), tostring(err))");
    EXPECT_EQ(read_file(path), before);
    // The error text below shows that saving writes to a .tmp file beside the target; after a
    // failure that file is gone and the target is untouched.
    EXPECT_FALSE(file_exists(path + ".tmp"));
    // A folder that is not there: a script error with the file layer's text.
    run("mk('b')");
    std::string nowhere = dir.file("no/stack.db");
    run("ok, err = pcall(states.save, '" + nowhere + "')");
    run("assert(ok == false and err == 'Unable to open file " + nowhere +
        ".tmp for writing', tostring(err))");
    // A folder in place of the file: load refuses it without a fatal error.
    run("assert(states.load('" + dir.path() + "') == false)");
    // The rejected load leaves the two stacked states in place.
    EXPECT_EQ(tamsa_states_count(), 2u);
}

TEST_F(States, ScriptsCatchFileErrorsAndTheEngineStaysFatal) {
    TempDir dir;
    write_file(dir.file("there.txt"), "text");
    std::string missing = dir.file("missing"), blocked = dir.file("no/x.txt");
    run("ok, err = pcall(file.read, '" + missing + "')");
    run("assert(ok == false and err == 'Unable to open file " + missing + "', tostring(err))");
    run("ok, err = pcall(file.write, '" + blocked + "', 'x')");
    run("assert(ok == false and err == 'Unable to open file " + blocked +
        " for writing', tostring(err))");
    run("ok, err = pcall(file.read, '" + dir.path() + "')");
    // Reading a folder fails with the read error rather than the open error.
    run("assert(ok == false and err == 'File reading error. Unexpected EOF?', tostring(err))");
    run("assert(file.read('" + dir.file("there.txt") + "') == 'text')");
    // After the caught errors, the engine's own file errors are fatal again.
    EXPECT_EXIT(txtfile_read(missing.c_str()), testing::ExitedWithCode(1),
                "Unable to open file .*missing");
}

// Copies v's four bytes in the machine's own byte order, which matches the little-endian bytes of
// the files checked above on a little-endian host.
std::string u32(uint32_t v) { return std::string((const char*)&v, 4); }

TEST_F(States, DamagedStackFilesAreRejected) {
    run("mk('a') mk('b')");
    // The same 29-byte file that SaveAndLoadTheStack writes for a with "x=1" under b with no data.
    std::string good = "TSV0" + u32(2) + u32(1) + "a" + u32(3) + "x=1" + u32(1) + "b" + u32(0);
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"empty file", ""},
        {"short magic", "TSV"},
        {"wrong magic", "TSV1" + u32(1) + u32(1) + "a" + u32(0)},
        {"no count", "TSV0"},
        {"count 0", "TSV0" + u32(0)},
        {"ends after count", "TSV0" + u32(1)},
        {"ends in name", "TSV0" + u32(1) + u32(5) + "ab"},
        {"ends before data length", "TSV0" + u32(1) + u32(1) + "a"},
        {"ends in data", good.substr(0, good.size() - 13)},
        {"ends in second entry", good.substr(0, good.size() - 1)},
        {"name length 0", "TSV0" + u32(1) + u32(0) + u32(0)},
        {"name length 16", "TSV0" + u32(1) + u32(16) + std::string(16, 'a') + u32(0)},
        {"huge name length", "TSV0" + u32(1) + u32(0xFFFFFFFF) + "a"},
        {"unknown state", "TSV0" + u32(1) + u32(1) + "z" + u32(0)},
        {"zero in name", "TSV0" + u32(1) + u32(2) + std::string("a\0", 2) + u32(0)},
        {"huge data length", "TSV0" + u32(1) + u32(1) + "a" + u32(0xFFFFFFF0) + "x"},
        {"too many entries", "TSV0" + u32(17) +
                                 [] {
                                     std::string s;
                                     // Seventeen complete entries for a, each with empty data,
                                     // under a count of 17.
                                     for (int i = 0; i < 17; i++) s += u32(1) + "a" + u32(0);
                                     return s;
                                 }()},
        {"huge count", "TSV0" + u32(0xFFFFFFFF) + u32(1) + "a" + u32(0)},
    };
    TempDir dir;
    std::string path = dir.file("bad.db");
    // One state is stacked first, so each rejected file must leave the count at 1 and make no
    // state calls; nothing is loaded in part.
    run("states.push('b')");
    events();
    for (const Case& c : cases) {
        write_file(path, c.bytes);
        EXPECT_FALSE(tamsa_states_load(path.c_str())) << c.what;
        EXPECT_EQ(tamsa_states_count(), 1u) << c.what;
        EXPECT_EQ(events(), "") << c.what;
    }
    write_file(path, good);
    // The intact file still loads after all the rejects and adds its two states.
    EXPECT_TRUE(tamsa_states_load(path.c_str()));
    EXPECT_EQ(tamsa_states_count(), 3u);
}

}  // namespace
