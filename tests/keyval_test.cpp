#include "korvo/keyval.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <string>

#include "korvo/log.h"
#include "korvo/memory.h"
#include "korvo/utils.h"
#include "tamsa/tamsa.h"
#include "test_util.h"

using namespace testutil;

namespace {

uint32_t u32(const std::string& s, size_t at) {
    uint32_t v;
    memcpy(&v, s.data() + at, 4);
    return v;
}

void put_u32(std::string& s, size_t at, uint32_t v) { memcpy(&s[at], &v, 4); }

std::map<std::string, std::string> dump_in_child(const std::string& path) {
    ProcessResult r = run_process(test_program("keyval_writer"), {"dump", path}, ".");
    EXPECT_EQ(r.exit_status, 0) << r.err;
    std::map<std::string, std::string> out;
    for (const std::string& line : split_lines(r.out)) {
        size_t eq = line.find('=');
        out[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return out;
}

}  // namespace

TEST(Keyval, TypedValuesOnAFreshStore) {
    const uint32_t live_before = mem_count();  // blocks other modules keep
    TempDir dir;
    std::string path = dir.file("p.db");
    keyval_init(path.c_str());
    EXPECT_EQ(keyval_get_int("lives", 7), 7);
    keyval_set_int("lives", 3);
    EXPECT_EQ(keyval_get_int("lives", 7), 3);
    EXPECT_STREQ(keyval_get("lives", "d"), "3");
    EXPECT_STREQ(keyval_get("missing", "d"), "d");

    keyval_set_bool("sound", false);
    EXPECT_STREQ(keyval_get("sound", "d"), "");
    EXPECT_FALSE(keyval_get_bool("sound", true));
    keyval_set_bool("sound", true);
    EXPECT_STREQ(keyval_get("sound", "d"), "1");
    keyval_set("zero", "0");
    EXPECT_TRUE(keyval_get_bool("zero", false));  // any non-empty text is true
    EXPECT_TRUE(keyval_get_bool("absent", true));

    keyval_set_float("volume", 0.25f);
    EXPECT_STREQ(keyval_get("volume", ""), "0.250000");
    EXPECT_EQ(keyval_get_float("volume", 1.0f), 0.25f);
    EXPECT_EQ(keyval_get_float("absent", 1.5f), 1.5f);
    keyval_set("name", "player one");
    EXPECT_EQ(keyval_get_int("name", -1), -1);  // no number: the default
    EXPECT_EQ(keyval_get_float("name", -1.0f), -1.0f);
    keyval_set("n", "12abc");
    EXPECT_EQ(keyval_get_int("n", -1), 12);
    EXPECT_FALSE(file_exists(path));  // nothing written before 32 writes
    keyval_close();
    EXPECT_TRUE(file_exists(path));  // closing writes pending changes
    EXPECT_EQ(mem_count(), live_before);
}

TEST(Keyval, EveryThirtySecondWriteFlushes) {
    TempDir dir;
    std::string path = dir.file("p.db");
    keyval_init(path.c_str());
    testing::internal::CaptureStderr();
    for (int i = 0; i < 31; ++i) keyval_set_int("k", i);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "");
    EXPECT_FALSE(file_exists(path));
    testing::internal::CaptureStderr();
    keyval_set_int("k", 31);
    err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(file_exists(path));
    EXPECT_EQ(err.rfind("INFO: keyval db flushed in ", 0), 0u) << err;
    EXPECT_EQ(err.substr(err.size() - 3), "ms\n");
    EXPECT_EQ(keyval_pending_writes(), 0u);
    testing::internal::CaptureStderr();
    keyval_flush();  // nothing pending: nothing written
    keyval_close();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// A commit is kept until the frame's committed flush, which writes once;
// later frames write nothing until the next commit.
TEST(Keyval, CommittedWritesAreFlushedOnceByTheFrame) {
    TempDir dir;
    std::string path = dir.file("p.db");
    keyval_init(path.c_str());
    keyval_commit();  // nothing written yet: nothing to flush
    keyval_flush_committed();
    EXPECT_FALSE(file_exists(path));
    keyval_set_bool("slvd_l1", true);
    keyval_set_bool("ulck_l2", true);
    keyval_flush_committed();  // written, not committed
    EXPECT_FALSE(file_exists(path));
    keyval_commit();
    keyval_set_int("score_l1", 40);  // written after the commit, in the same frame
    EXPECT_TRUE(keyval_commit_pending());
    EXPECT_FALSE(file_exists(path));
    testing::internal::CaptureStderr();
    keyval_flush_committed();
    keyval_flush_committed();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(split_lines(err).size(), 1u) << err;  // one "keyval db flushed" line
    EXPECT_FALSE(keyval_commit_pending());
    EXPECT_EQ(keyval_pending_writes(), 0u);
    const std::map<std::string, std::string> want = {
        {"slvd_l1", "1"}, {"ulck_l2", "1"}, {"score_l1", "40"}};
    const std::string copy = dir.file("copy.db");  // the open store is locked
    write_file(copy, read_file(path));
    EXPECT_EQ(dump_in_child(copy), want);
    keyval_close();
}

TEST(Keyval, CollectionShrinksThePool) {
    TempDir dir;
    std::string path = dir.file("p.db");
    keyval_init(path.c_str());
    keyval_set("other", "x");
    // Fewer writes than a flush takes: nothing collects on its own.
    for (int i = 100; i < 130; ++i) keyval_set_int("score", i);
    EXPECT_GT(keyval_pool()->size, 30u * 6);
    keyval_gc();
    EXPECT_EQ(keyval_pool()->size, sizeof "other" + sizeof "score" + sizeof "x" + sizeof "129");
    // Keys first, in bucket order, then the values.
    std::string pool(static_cast<char*>(keyval_pool()->data), keyval_pool()->size);
    EXPECT_TRUE(pool == std::string("other\0score\0x\0"
                                    "129\0",
                                    18) ||
                pool == std::string("score\0other\0"
                                    "129\0x\0",
                                    18));
    EXPECT_EQ(keyval_get_int("score", -1), 129);
    EXPECT_STREQ(keyval_get("other", ""), "x");
    keyval_set("more", "y");
    EXPECT_STREQ(keyval_get("more", ""), "y");
    keyval_close();
}

TEST(Keyval, ValuesTakenFromTheStoreItself) {
    TempDir dir;
    std::string path = dir.file("p.db");  // the store keeps the caller's path
    keyval_init(path.c_str());
    keyval_set("a", "seed");
    for (int i = 0; i < 40; ++i) {
        std::string doubled = std::string(keyval_get("a", "")) + keyval_get("a", "");
        keyval_set("a", doubled.c_str());
        keyval_set("b", keyval_get("a", ""));  // may move the pool under its own argument
        ASSERT_STREQ(keyval_get("b", ""), keyval_get("a", "")) << i;
        if (strlen(keyval_get("a", "")) > 100000) keyval_set("a", "seed");
    }
    keyval_close();
}

// A differential run against std::map: every value comes back in memory, after
// reopening, and in a new process, with the table well past 64 buckets.
TEST(Keyval, WrittenFileGivesEveryValueBack) {
    const uint32_t live_before = mem_count();  // blocks other modules keep
    TempDir dir;
    std::string path = dir.file("p.db");
    std::map<std::string, std::string> expect;
    std::mt19937 rng(99);
    keyval_init(path.c_str());
    for (int i = 0; i < 3000; ++i) {
        std::string key = "level/" + std::to_string(rng() % 700);
        std::string value(rng() % 12, (char)('a' + rng() % 26));
        keyval_set(key.c_str(), value.c_str());
        expect[key] = value;
        if (i % 500 == 0) keyval_gc();
    }
    EXPECT_GT(keyval_table()->mask + 1, 64u);
    for (const auto& [k, v] : expect) ASSERT_STREQ(keyval_get(k.c_str(), nullptr), v.c_str());
    keyval_close();
    EXPECT_EQ(dump_in_child(path), expect);

    keyval_init(path.c_str());
    for (const auto& [k, v] : expect) ASSERT_STREQ(keyval_get(k.c_str(), nullptr), v.c_str());
    keyval_set("after", "reload");  // the loaded table takes new keys
    keyval_close();
    expect["after"] = "reload";
    EXPECT_EQ(dump_in_child(path), expect);
    EXPECT_EQ(mem_count(), live_before);
}

TEST(Keyval, FileLayout) {
    TempDir dir;
    std::string path = dir.file("p.db");
    keyval_init(path.c_str());
    keyval_set("a", "1");
    keyval_set("bc", "xyz");
    keyval_close();  // collects first: the pool is "a", "bc", then the values
    std::string f = read_file(path);
    ASSERT_EQ(f.size(), 44u + 64 * 16 + 11);
    EXPECT_EQ(f.substr(0, 4), "KVS0");
    EXPECT_EQ(u32(f, 4), 12u);
    EXPECT_EQ(u32(f, 8), 16u);
    EXPECT_EQ(u32(f, 12), 16u);
    EXPECT_EQ(u32(f, 16), 2u);   // entries
    EXPECT_EQ(u32(f, 20), 63u);  // mask
    uint32_t base = u32(f, 28);
    EXPECT_NE(base, 0u);
    EXPECT_EQ(u32(f, 32), 1u);   // item size
    EXPECT_EQ(u32(f, 36), 11u);  // pool size
    EXPECT_GE(u32(f, 40), 11u);  // capacity
    std::string pool = f.substr(44 + 64 * 16);
    uint32_t ha = hash_murmur("a", 1, 7), hb = hash_murmur("bc", 2, 7);
    bool a_first = (ha & 63) < (hb & 63);
    EXPECT_EQ(pool, a_first ? std::string("a\0bc\0"
                                          "1\0xyz\0",
                                          11)
                            : std::string("bc\0a\0"
                                          "xyz\0"
                                          "1\0",
                                          11));
    for (uint32_t i = 0; i < 64; ++i) {
        size_t at = 44 + i * 16;
        uint32_t key = u32(f, at), data = u32(f, at + 4), hash = u32(f, at + 8),
                 hop = u32(f, at + 12);
        if (i == (ha & 63)) {
            EXPECT_EQ(key, base + (a_first ? 0 : 3));
            EXPECT_EQ(data, base + (a_first ? 5 : 9));
            EXPECT_EQ(hash, ha);
            EXPECT_EQ(hop, 1u);
        } else if (i == (hb & 63)) {
            EXPECT_EQ(key, base + (a_first ? 2 : 0));
            EXPECT_EQ(data, base + (a_first ? 7 : 5));
            EXPECT_EQ(hash, hb);
            EXPECT_EQ(hop, 1u);
        } else {
            EXPECT_EQ(key | data | hash | hop, 0u) << i;
        }
    }
    // No temporary file is left beside it.
    EXPECT_FALSE(file_exists(path + ".tmp"));
}

TEST(Keyval, WipeEmptiesTheStoreAndTheFile) {
    TempDir dir;
    std::string path = dir.file("p.db");
    keyval_init(path.c_str());
    for (int i = 0; i < 100; ++i) keyval_set_int(("k" + std::to_string(i)).c_str(), i);
    keyval_flush();
    keyval_wipe();
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(keyval_get_int(("k" + std::to_string(i)).c_str(), -1), -1);
    keyval_flush();
    std::string f = read_file(path);
    EXPECT_EQ(u32(f, 16), 0u);
    EXPECT_EQ(u32(f, 36), 0u);
    for (size_t at = 44; at < f.size(); at += 16) EXPECT_EQ(u32(f, at), 0u);
    keyval_set("fresh", "1");
    keyval_close();
    EXPECT_EQ(dump_in_child(path), (std::map<std::string, std::string>{{"fresh", "1"}}));
}

TEST(Keyval, SuspendWritesPendingChanges) {
    TempDir dir;
    std::string path = dir.file("p.db");
    keyval_app_suspend();  // no store open: nothing happens
    keyval_init(path.c_str());
    keyval_set("a", "1");
    keyval_set("a", "2");
    keyval_app_suspend();
    // The open store is locked: another process reads a copy of the file.
    write_file(dir.file("copy.db"), read_file(path));
    EXPECT_EQ(dump_in_child(dir.file("copy.db")), (std::map<std::string, std::string>{{"a", "2"}}));
    EXPECT_EQ(keyval_pool()->size, 4u);
    keyval_close();
}

TEST(Keyval, WrongMagicIsFatal) {
    TempDir dir;
    std::string path = dir.file("p.db");
    write_file(path, "KVS1" + std::string(40, '\0'));
    EXPECT_EXIT(keyval_init(path.c_str()), testing::ExitedWithCode(1),
                "ERROR: Unable to load keyval file");
    write_file(path, std::string("KVS0\x0d\0\0\0", 8) + std::string(36, '\0'));
    EXPECT_EXIT(keyval_init(path.c_str()), testing::ExitedWithCode(1),
                "ERROR: keyval struct size mismatch");
}

// Damaged files are refused with the load error, never a crash or an emptied
// store, and stay on disk as they were.
TEST(Keyval, DamagedFilesAreRefused) {
    TempDir dir;
    std::string path = dir.file("p.db");
    keyval_init(path.c_str());
    for (int i = 0; i < 80; ++i) keyval_set(("key" + std::to_string(i)).c_str(), "value");
    keyval_close();
    const std::string good = read_file(path);
    const uint32_t nb = u32(good, 20) + 1;
    const size_t pool_at = 44 + (size_t)nb * 16;
    size_t used = 44;  // first occupied bucket
    while (u32(good, used) == 0) used += 16;

    const struct {
        const char* what;
        std::function<void(std::string&)> damage;
    } cases[] = {
        {"empty file", [](std::string& f) { f.clear(); }},
        {"cut in the header", [](std::string& f) { f.resize(20); }},
        {"cut before the buckets", [](std::string& f) { f.resize(44); }},
        {"cut in the buckets", [&](std::string& f) { f.resize(44 + 16 * 10 + 3); }},
        {"cut in the pool", [&](std::string& f) { f.resize(pool_at + 5); }},
        {"last byte missing", [](std::string& f) { f.pop_back(); }},
        {"mask not a power of two", [](std::string& f) { put_u32(f, 20, 100); }},
        {"absurd mask", [](std::string& f) { put_u32(f, 20, 0xFFFFFFFF); }},
        {"huge mask", [](std::string& f) { put_u32(f, 20, (1u << 30) - 1); }},
        {"count over the fill limit", [&](std::string& f) { put_u32(f, 16, nb); }},
        {"zero base", [](std::string& f) { put_u32(f, 28, 0); }},
        {"item size", [](std::string& f) { put_u32(f, 32, 2); }},
        {"pool size past the file", [](std::string& f) { put_u32(f, 36, u32(f, 36) + 1); }},
        {"pool size over capacity", [](std::string& f) { put_u32(f, 40, u32(f, 36) - 1); }},
        {"base plus size past 32 bits", [](std::string& f) { put_u32(f, 28, 0xFFFFFFF0); }},
        {"key below the pool", [&](std::string& f) { put_u32(f, used, u32(f, 28) - 1); }},
        {"key past the pool", [&](std::string& f) { put_u32(f, used, u32(f, 28) + u32(f, 36)); }},
        {"data past the pool",
         [&](std::string& f) { put_u32(f, used + 4, u32(f, 28) + u32(f, 36) + 100); }},
        {"data pointer zero", [&](std::string& f) { put_u32(f, used + 4, 0); }},
        {"unterminated last string", [](std::string& f) { f.back() = 'x'; }},
        {"flipped hash", [&](std::string& f) { f[used + 8] ^= 1; }},
        {"flipped key byte", [&](std::string& f) { f[pool_at] ^= 0x20; }},
        {"hop bit lost", [&](std::string& f) { put_u32(f, used + 12, 0); }},
        {"stray hop bit",
         [&](std::string& f) { put_u32(f, used + 12, u32(f, used + 12) | 1u << 31); }},
        {"two entries of one key",
         [&](std::string& f) {
             uint32_t mask = u32(f, 20), home = u32(f, used + 8) & mask;
             uint32_t d = 1;
             while (u32(f, 44 + ((home + d) & mask) * 16) != 0) ++d;
             ASSERT_LT(d, 32u);
             size_t to = 44 + ((home + d) & mask) * 16, home_at = 44 + home * 16;
             f.replace(to, 12, f.substr(used, 12));
             put_u32(f, home_at + 12, u32(f, home_at + 12) | 1u << d);
             put_u32(f, 16, u32(f, 16) + 1);
         }},
        {"entry moved off its home",
         [&](std::string& f) {
             size_t to = used + 16;
             while (u32(f, to) != 0) to += 16;
             f.replace(to, 12, f.substr(used, 12));
             f.replace(used, 12, std::string(12, '\0'));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string bad = good;
        c.damage(bad);
        ASSERT_NE(bad, good);
        write_file(path, bad);
        EXPECT_EXIT(keyval_init(path.c_str()), testing::ExitedWithCode(1),
                    "ERROR: Unable to load keyval file");
        EXPECT_EQ(read_file(path), bad);
    }
}

// A writer killed at random moments always leaves a file that loads and holds
// one consistent state, earlier or later.
TEST(Keyval, KillDuringFlushLeavesAConsistentFile) {
    TempDir dir;
    std::string path = dir.file("p.db");
    std::string program = test_program("keyval_writer");
    std::mt19937 rng(7);
    int last_round = 0;
    for (int run = 0; run < 60; ++run) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            execl(program.c_str(), program.c_str(), "write", path.c_str(), (char*)nullptr);
            _exit(127);
        }
        // Once the writer has saved something, kill it a moment later.
        for (int wait = 0; wait < 5000 && !file_exists(path); ++wait) usleep(1000);
        usleep(rng() % 30000);
        kill(pid, SIGKILL);
        int status = 0;
        waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status)) << "writer ended by itself: " << status;
        ProcessResult r = run_process(program, {"check", path}, dir.path());
        ASSERT_EQ(r.exit_status, 0) << r.out << r.err;
        int round = std::stoi(r.out.substr(6));
        EXPECT_GE(round, last_round);  // later runs continue from the saved state
        last_round = round;
    }
}

// Only a missing file starts an empty store; a file that is there but cannot
// be opened is an error naming it and why, and stays as it was.
TEST(Keyval, UnopenableStoreIsAnErrorNotAFreshStore) {
    TempDir dir;
    std::string loop = dir.file("loop.db");
    ASSERT_EQ(symlink(loop.c_str(), loop.c_str()), 0);
    EXPECT_EXIT(keyval_init(loop.c_str()), testing::ExitedWithCode(1),
                "ERROR: Unable to open keyval file .*loop.db: Too many levels of symbolic links");
    struct stat st;
    ASSERT_EQ(lstat(loop.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));

    if (geteuid() != 0) {  // permissions do not stop the superuser
        std::string locked = dir.file("locked.db");
        keyval_init(locked.c_str());
        keyval_set("round", "20");
        keyval_close();
        const std::string before = read_file(locked);
        ASSERT_EQ(chmod(locked.c_str(), 0), 0);
        EXPECT_EXIT(keyval_init(locked.c_str()), testing::ExitedWithCode(1),
                    "ERROR: Unable to open keyval file .*locked.db: Permission denied");
        ASSERT_EQ(chmod(locked.c_str(), 0644), 0);
        EXPECT_EQ(read_file(locked), before);
    }
}

// Writes that were acknowledged survive a fatal error or a script panic; the
// store's own failures do not try to write it again.
TEST(Keyval, FatalErrorsAndPanicsWritePendingChanges) {
    TempDir dir;
    std::string path = dir.file("p.db");
    EXPECT_EXIT(
        {
            keyval_init(path.c_str());
            keyval_set("level1", "solved");
            keyval_set_int("score", 1234);
            LOG_ERROR("Unable to load sprite sheet");
        },
        testing::ExitedWithCode(1), "Unable to load sprite sheet");
    EXPECT_EQ(dump_in_child(path),
              (std::map<std::string, std::string>{{"level1", "solved"}, {"score", "1234"}}));

    EXPECT_EXIT(
        {
            keyval_init(path.c_str());
            keyval_set("level2", "solved");
            tamsa_init();
            luaL_dostring(tamsa_lua_state(), "function boom() error('kaboom') end");
            tamsa_call("boom", "");
        },
        testing::ExitedWithCode(1), "PANIC: unprotected error in call to Lua API");
    EXPECT_EQ(dump_in_child(path)["level2"], "solved");

    // The folder is gone when the store flushes: a warning, and the fatal
    // hook's flush warns once more instead of failing inside the failure.
    std::string sub = dir.file("sub"), gone = sub + "/p.db";
    ASSERT_EQ(mkdir(sub.c_str(), 0755), 0);
    EXPECT_EXIT(
        {
            keyval_init(gone.c_str());
            remove((gone + ".lock").c_str());
            rmdir(sub.c_str());
            for (int i = 0; i < 32; ++i) keyval_set_int("k", i);
            LOG_ERROR("boom");
        },
        testing::ExitedWithCode(1),
        "WARNING: Unable to save progress file .*p.db \\(Unable to open file .*p.db.tmp for "
        "writing\\): the last saved one is kept\n.*ERROR: boom\n.*WARNING: Unable to save");
}

// A flush that cannot be written (here: past the process's file size limit,
// as on a full disk) is a warning: it removes its temporary file, keeps the
// old store and the changes, and the game goes on.
TEST(Keyval, FailedFlushWarnsAndKeepsTheOldStore) {
    TempDir dir;
    std::string path = dir.file("p.db");
    keyval_init(path.c_str());
    keyval_set("round", "20");
    keyval_close();
    const std::string before = read_file(path);
    EXPECT_EXIT(
        {
            signal(SIGXFSZ, SIG_IGN);
            rlimit limit;
            limit.rlim_cur = limit.rlim_max = 8192;
            setrlimit(RLIMIT_FSIZE, &limit);
            keyval_init(path.c_str());
            keyval_set("big", std::string(20000, 'x').c_str());
            keyval_commit();
            keyval_flush_committed();
            if (keyval_pending_writes() == 0 || keyval_get("big", "")[0] != 'x') exit(3);
            if (!keyval_commit_pending()) exit(4);  // the next frame tries again
            exit(0);
        },
        testing::ExitedWithCode(0),
        "WARNING: Unable to save progress file .*p.db \\(File writing error\\): the last saved "
        "one is kept");
    EXPECT_FALSE(file_exists(path + ".tmp"));
    EXPECT_EQ(read_file(path), before);
}

// Rewriting the same keys does not grow the file without bound: it stays
// within twice its live data (plus the table).
TEST(Keyval, FileStaysWithinTwiceItsLiveData) {
    TempDir dir;
    std::string path = dir.file("p.db");
    keyval_init(path.c_str());
    size_t largest = 0;
    for (int i = 0; i < 3000; ++i) {
        keyval_set(("k" + std::to_string(i % 10)).c_str(), std::string(100, 'a' + i % 26).c_str());
        if (i % 32 == 31) largest = std::max(largest, read_file(path).size());
    }
    const size_t live = 10 * (sizeof "k0" + 101);
    EXPECT_LE(largest, 44 + 64 * 16 + 2 * live);
    keyval_close();
}

// A second process opening the same store is told that the game is already
// running with it and ends with status 1; once the first is gone it opens.
TEST(Keyval, SecondInstanceIsRefusedWhileTheStoreIsOpen) {
    TempDir dir;
    std::string path = dir.file("p.db");
    std::string program = test_program("keyval_writer");
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        execl(program.c_str(), program.c_str(), "write", path.c_str(), (char*)nullptr);
        _exit(127);
    }
    for (int wait = 0; wait < 5000 && !file_exists(path); ++wait) usleep(1000);
    ProcessResult second = run_process(program, {"check", path}, dir.path());
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    EXPECT_EQ(second.exit_status, 1);
    EXPECT_NE(second.err.find("The game is already running with this progress file (" + path + ")"),
              std::string::npos)
        << second.err;
    ProcessResult after = run_process(program, {"check", path}, dir.path());
    EXPECT_EQ(after.exit_status, 0) << after.out << after.err;
}
