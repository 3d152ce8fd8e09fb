/*
 * Tests the path, string and file helpers against fixed tables, a brute-force comparison with
 * std::string::find, and real files in a temporary folder. Returned heap strings are copied and
 * released through take, so mem_count stays balanced. Fatal failures are checked with death tests,
 * which expect exit code 1 and a message matched as a regular expression. Development mode and its
 * prefix are process-wide settings, so each test that turns them on turns them off again and
 * restores the prefix before returning.
 */
#include "korvo/files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <string>

#include "korvo/log.h"
#include "korvo/memory.h"
#include "test_util.h"

using testutil::read_file;
using testutil::TempDir;
using testutil::write_file;

namespace {

// Copies an owned result into a std::string and releases it with mem_free, so tracked allocations
// balance; a null result becomes "<null>" so table rows can expect it as text.
std::string take(char* s) {
    if (!s) return "<null>";
    std::string r = s;
    mem_free(s);
    return r;
}

// For results that point into the argument and must not be freed, as path_get_file returns.
std::string or_null(const char* s) { return s ? s : "<null>"; }

// Runs the body with the working folder set to dir, restoring it afterwards.
template <class F>
void in_folder(const std::string& dir, F body) {
    // The working folder is shared by the whole process, so the old one is saved here and put back
    // once the body returns.
    auto old = std::filesystem::current_path();
    std::filesystem::current_path(dir);
    body();
    std::filesystem::current_path(old);
}

}  // namespace

// Rows show that a separator at index 0 does not split: "/a.png" is all file with folder "./",
// while "//x" splits at its second slash into folder "//" and file "x". A trailing separator gives
// null for both parts.
TEST(Paths, Table) {
    struct Case {
        const char* path;
        const char* file;    // path_get_file
        const char* folder;  // path_get_folder
    };
    const Case cases[] = {
        {"dir/sub/a.png", "a.png", "dir/sub/"},
        {"a.png", "a.png", "./"},
        {"/a.png", "/a.png", "./"},
        {"dir/", "<null>", "<null>"},
        {"dir\\sub\\a.png", "a.png", "dir\\sub\\"},
        {"dir/sub\\a.png", "a.png", "dir/sub\\"},
        {"", "", "<null>"},
        {".", ".", "<null>"},
        {"/", "/", "<null>"},
        {"a", "a", "./"},
        {"//x", "x", "//"},
        {"d.d/e", "e", "d.d/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(or_null(path_get_file(c.path)), c.file);
        EXPECT_EQ(take(path_get_folder(c.path)), c.folder);
    }

    struct ExtCase {
        const char* path;
        const char* ext;
        const char* result;
    };
    // An empty extension drops the dot, an extension holding '.' or '-' is refused with null, and
    // a dot inside a folder name, as in "dir.d/a", is not taken as the extension.
    const ExtCase ext_cases[] = {
        {"dir/a.png", "mml", "dir/a.mml"},
        {"a.tar.gz", "bz2", "a.tar.bz2"},
        {"dir.d/a", "png", "dir.d/a.png"},
        {".hidden", "x", ".hidden.x"},
        {"dir/.hidden", "x", "dir/.hidden.x"},
        {"a.png", "", "a"},
        {"a.", "png", "a.png"},
        {"a.png", ".mml", "<null>"},
        {"a.png", "m-l", "<null>"},
        {"", "png", "<null>"},
        {".", "png", "<null>"},
        {"dir/", "png", "<null>"},
        {"dir\\a.b\\c", "d", "dir\\a.b\\c.d"},
        {"noext", "", "noext"},
    };
    for (const ExtCase& c : ext_cases) {
        SCOPED_TRACE(std::string(c.path) + " / " + c.ext);
        EXPECT_EQ(take(path_change_ext(c.path, c.ext)), c.result);
    }

    const char* p = "dir/sub/a.png";
    // Offset 8 is the first character after "dir/sub/", so the file part is a view into p rather
    // than a copy.
    EXPECT_EQ(path_get_file(p), p + 8);  // a pointer into the argument
    EXPECT_EQ(take(path_to_resource(p)), p);
}

TEST(Strings, StrfindCasesAndAgainstStdFind) {
    // The needle comes first and the haystack second; the result is the first match index or -1,
    // and an empty needle matches at 0.
    EXPECT_EQ(strfind("aab", "aaab"), 1);
    EXPECT_EQ(strfind("abc", "ab"), -1);
    EXPECT_EQ(strfind("", "anything"), 0);
    EXPECT_EQ(strfind("", ""), 0);
    EXPECT_EQ(strfind("b", "aab"), 2);
    EXPECT_EQ(strfind("c", "aab"), -1);
    EXPECT_EQ(strfind("ab", "ab"), 0);
    EXPECT_EQ(strfind("ab", "ba"), -1);

    // Small alphabets make repeated prefixes, where the failure table matters;
    // long needles go past the table's stack room.
    std::mt19937 rng(5);
    for (int round = 0; round < 20000; ++round) {
        int alphabet = 2 + (int)(rng() % 3);
        size_t hay_len = rng() % 40, needle_len = rng() % 8;
        if (round % 100 == 0) hay_len = 300 + rng() % 400, needle_len = 260 + rng() % 40;
        std::string hay, needle;
        for (size_t i = 0; i < hay_len; ++i) hay += (char)('a' + rng() % alphabet);
        // Random needles longer than 4 would almost never occur in the haystack, so half of them
        // are cut from it to exercise the found path; a cut near the end may be shorter than
        // needle_len.
        if (needle_len > 4 && !hay.empty() && rng() % 2) {
            size_t at = rng() % hay.size();
            needle = hay.substr(at, needle_len);
        } else {
            for (size_t i = 0; i < needle_len; ++i) needle += (char)('a' + rng() % alphabet);
        }
        size_t want = hay.find(needle);
        // npos is mapped to -1 to match strfind's result for no match.
        ASSERT_EQ(strfind(needle.c_str(), hay.c_str()), want == std::string::npos ? -1 : (int)want)
            << needle << " in " << hay;
    }
}

TEST(Strings, ClonesAreTracked) {
    uint32_t before = mem_count();
    char* a = strclone_tracked("abc", "here.cpp", 7);
    char* b = strclone_untracked("");
    EXPECT_STREQ(a, "abc");
    EXPECT_STREQ(b, "");
    // Both clones are expected to raise mem_count, so both must be released with mem_free.
    EXPECT_EQ(mem_count(), before + 2);
    mem_free(a);
    mem_free(b);
    EXPECT_EQ(mem_count(), before);
}

TEST(Files, NumbersRoundTripLittleEndian) {
    TempDir dir;
    std::string path = dir.file("n.bin");
    FileHandle f = file_create(path.c_str());
    file_write_byte(f, 0xAB);
    file_write_uint16(f, 0x1234);
    file_write_uint32(f, 0xDEADBEEF);
    file_write_float(f, 1.5f);
    file_write(f, "xyz", 3);
    file_close(f);
    // Worked bytes: 0x1234 is stored as 34 12, 0xDEADBEEF as EF BE AD DE, and 1.5f (0x3FC00000) as
    // 00 00 C0 3F; 1 + 2 + 4 + 4 + 3 gives the 14 bytes.
    EXPECT_EQ(read_file(path), std::string("\xAB\x34\x12\xEF\xBE\xAD\xDE\x00\x00\xC0\x3Fxyz", 14));

    f = file_open(path.c_str());
    EXPECT_EQ(file_size(f), 14);
    EXPECT_EQ(file_read_byte(f), 0xAB);
    EXPECT_EQ(file_size(f), 14);  // keeps the position
    EXPECT_EQ(file_read_uint16(f), 0x1234);
    EXPECT_EQ(file_read_uint32(f), 0xDEADBEEFu);
    EXPECT_EQ(file_read_float(f), 1.5f);
    char buf[3];
    file_read(f, buf, 3);
    EXPECT_EQ(std::string(buf, 3), "xyz");
    // Seeking to offset 1 lands just past the first byte, so the same uint16 is read again.
    file_seek(f, 1);
    EXPECT_EQ(file_read_uint16(f), 0x1234);
    file_close(f);
}

TEST(Files, FatalErrors) {
    TempDir dir;
    std::string missing = dir.file("missing.bin");
    EXPECT_EXIT(file_open(missing.c_str()), testing::ExitedWithCode(1),
                "ERROR: Unable to open file " + missing + "\n");
    EXPECT_EXIT(txtfile_read(missing.c_str()), testing::ExitedWithCode(1),
                "Unable to open file " + missing);
    std::string bad_dir = dir.file("no/such/dir/x.txt");
    EXPECT_EXIT(file_create(bad_dir.c_str()), testing::ExitedWithCode(1),
                "Unable to open file " + bad_dir + " for writing");
    EXPECT_EXIT(txtfile_write(bad_dir.c_str(), "x"), testing::ExitedWithCode(1),
                "Unable to open file " + bad_dir + " for writing");

    std::string three = dir.file("three.bin");
    write_file(three, "abcd");
    // After one byte, "abcd" has only 3 bytes left, one short of a uint32.
    EXPECT_EXIT(
        {
            FileHandle f = file_open(three.c_str());
            file_read_byte(f);
            file_read_uint32(f);  // 3 bytes left
        },
        testing::ExitedWithCode(1), "File reading error. Unexpected EOF\\?");
    EXPECT_EXIT(
        {
            FileHandle f = file_open(three.c_str());
            char buf[5];
            file_read(f, buf, 5);
        },
        testing::ExitedWithCode(1), "File reading error. Unexpected EOF\\?");
    // On Linux, /dev/full opens for writing but reports a full device on write.
    EXPECT_EXIT(
        {
            FileHandle f = file_create("/dev/full");
            char big[1 << 16] = {};
            file_write(f, big, sizeof big);
        },
        testing::ExitedWithCode(1), "File writing error");
}

// Assets sit under bin/ while the working folder is build/x; the plain lookup must fail and the
// development-mode lookup must find the file.
TEST(Files, DevelopmentModeFallback) {
    TempDir dir;
    std::filesystem::create_directories(dir.file("bin/assets"));
    std::filesystem::create_directories(dir.file("build/x"));
    write_file(dir.file("bin/assets/a.txt"), "found");

    in_folder(dir.file("build/x"), [] {
        EXPECT_FALSE(file_exists("assets/a.txt"));
        EXPECT_EXIT(file_open("assets/a.txt"), testing::ExitedWithCode(1),
                    "Unable to open file assets/a.txt\n");

        fs_set_devmode(true);
        EXPECT_TRUE(file_exists("assets/a.txt"));
        EXPECT_FALSE(file_exists("assets/b.txt"));
        EXPECT_EQ(take(txtfile_read("assets/a.txt")), "found");
        // The error names the path as passed, not the fallback.
        EXPECT_EXIT(file_open("assets/b.txt"), testing::ExitedWithCode(1),
                    "Unable to open file assets/b.txt\n");
        fs_set_devmode(false);

        // The command-line switch turns it on as well.
        char prog[] = "prog", sw[] = "-fsdev";
        char* argv[] = {prog, sw, nullptr};
        // The "-fsdev" switch in argv turns the mode on, and a later call without it turns the
        // mode off again.
        params_init(2, argv);
        EXPECT_TRUE(file_exists("assets/a.txt"));
        params_init(0, nullptr);
        EXPECT_FALSE(file_exists("assets/a.txt"));
    });

    // A prefix and path far beyond any fixed buffer still combine.
    std::string deep = "assets";
    while (deep.size() < 600) deep += "/dddddddddddddddddddd";
    // The nested path grows past 600 characters, so it combines with a prefix well beyond any
    // fixed buffer length.
    std::filesystem::create_directories(dir.file("bin/" + deep));
    write_file(dir.file("bin/" + deep + "/f.txt"), "deep");
    std::string prefix = dir.file("bin/");
    // The prefix is global, so the old value is kept here and restored after the check.
    const char* old_prefix = fs_get_devmode_prefix();
    fs_set_devmode_prefix(prefix.c_str());
    fs_set_devmode(true);
    in_folder(dir.path(),
              [&] { EXPECT_EQ(take(txtfile_read((deep + "/f.txt").c_str())), "deep"); });
    fs_set_devmode(false);
    fs_set_devmode_prefix(old_prefix);
}

TEST(Files, TextFilesRemoveAndMove) {
    TempDir dir;
    std::string path = dir.file("t.txt");
    // An empty file reads back as an empty string, not as null.
    write_file(path, "");
    EXPECT_EQ(take(txtfile_read(path.c_str())), "");
    txtfile_write(path.c_str(), "line\r\nnext\n");
    EXPECT_EQ(read_file(path), "line\r\nnext\n");
    EXPECT_EQ(take(txtfile_read(path.c_str())), "line\r\nnext\n");

    std::filesystem::create_directories(dir.file("saves"));
    write_file(dir.file("saves/a.txt"), "A");
    std::string from = dir.file("saves/a.txt");
    // The second argument is a bare file name: the file is renamed inside its own folder, "saves".
    file_move(from.c_str(), "b.txt");
    EXPECT_FALSE(std::filesystem::exists(from));
    EXPECT_EQ(read_file(dir.file("saves/b.txt")), "A");

    in_folder(dir.path(), [&] {
        write_file("a.txt", "B");
        file_move("a.txt", "c.txt");
        EXPECT_EQ(read_file("c.txt"), "B");
        file_move("saves/", "x.txt");  // no file name: nothing happens
        EXPECT_TRUE(std::filesystem::exists("saves/b.txt"));
        file_remove("c.txt");
        EXPECT_FALSE(std::filesystem::exists("c.txt"));
        file_remove("c.txt");  // already gone: ignored
    });
}
