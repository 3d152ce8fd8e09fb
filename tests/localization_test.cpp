/*
 * Tests the localization module. loc_init decides whether strings are collected, loc_select loads
 * a lang document whose children map a source string to its translation, and loc_str looks strings
 * up. When the selected language lacks a string, loc_str falls back to the input pointer and
 * warns. InDir runs each test in a fresh folder because base.loc is read and written in the
 * working directory. summary parses a file back with the MML reader so contents can be compared
 * whatever the layout.
 */
#include "korvo/localization.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "korvo/memory.h"
#include "korvo/mml.h"
#include "test_util.h"

using namespace testutil;

namespace {

// Runs a test inside a fresh folder, where "base.loc" is written.
class InDir {
public:
    // getcwd with a null buffer allocates the saved path, which the destructor frees after
    // changing back; a failed chdir becomes a test failure, not an abort.
    InDir() : old_(getcwd(nullptr, 0)) { EXPECT_EQ(chdir(dir_.path().c_str()), 0); }
    ~InDir() {
        EXPECT_EQ(chdir(old_), 0);
        free(old_);
    }
    const TempDir& dir() const { return dir_; }

private:
    TempDir dir_;
    char* old_;
};

// Root name and value, then "name=value" per child, in order.
std::string summary(const std::string& path) {
    MMLObject m;
    std::string text = read_file(path);
    EXPECT_TRUE(mml_deserialize(&m, text.c_str())) << text;
    // Index 0 is the root, and a zero index from the sibling walk ends the loop.
    std::string out = std::string(mml_get_name(&m, 0)) + " " + mml_getval_str(&m, 0);
    for (NodeIdx c = mml_get_first_child(&m, 0); c; c = mml_get_next(&m, c))
        out += std::string(";") + mml_get_name(&m, c) + "=" + mml_getval_str(&m, c);
    mml_free(&m);
    return out;
}

}  // namespace

// Neither before loc_init nor after it with true as the second argument does loc_str translate or
// print anything: it returns the very pointer it was given.
TEST(Localization, PassThroughWithoutLanguage) {
    const char* text = "Play";
    testing::internal::CaptureStderr();
    EXPECT_EQ(loc_str(text), text);
    loc_init("ignored", true);
    EXPECT_EQ(loc_str(text), text);
    loc_close();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(Localization, SelectTranslateAndSwitch) {
    const uint32_t live_before = mem_count();  // blocks other modules keep
    InDir in;
    write_file("de.loc",
               "(lang de (Play Spielen) (\"Two words\" \"Zwei Wörter\") (Play Zweites))\n");
    write_file("fr.loc", "(lang fr (Play Jouer))\n");
    loc_init("", true);
    loc_select("de.loc");
    EXPECT_STREQ(loc_str("Play"), "Spielen");  // with duplicates the first wins
    EXPECT_STREQ(loc_str("Two words"), "Zwei Wörter");
    const char* quit = "Quit";
    testing::internal::CaptureStderr();
    // A miss returns the caller's own pointer and writes one warning line to standard error.
    EXPECT_EQ(loc_str(quit), quit);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "WARNING: Can't translate string \"Quit\"\n");

    // The same path again keeps the selection without reading the file.
    write_file("de.loc", "not a document");
    loc_select("de.loc");
    EXPECT_STREQ(loc_str("Play"), "Spielen");
    loc_select("fr.loc");
    EXPECT_STREQ(loc_str("Play"), "Jouer");
    // Selecting "base" goes back to untranslated text: the source string comes back as is.
    loc_select("base");
    EXPECT_STREQ(loc_str("Play"), "Play");
    loc_close();
    // Loading and switching three languages must leave no tracked blocks once loc_close returns.
    EXPECT_EQ(mem_count(), live_before);
}

// Each EXPECT_EXIT runs in a child process, so the exit with status 1 leaves this test running;
// the pattern is matched against the child's standard error.
TEST(Localization, BadFilesAreFatal) {
    InDir in;
    write_file("bad.loc", "(lang de (Play)");
    EXPECT_EXIT(loc_select("bad.loc"), testing::ExitedWithCode(1),
                "ERROR: Unable to parse lang bad.loc");
    EXPECT_EXIT(loc_select("missing.loc"), testing::ExitedWithCode(1),
                "ERROR: Unable to open file missing.loc");
    write_file("base.loc", "(lang base");
    EXPECT_EXIT(
        {
            loc_init("", false);
            loc_str("x");
            loc_close();
        },
        testing::ExitedWithCode(1), "ERROR: Can't parse base.loc");
}

TEST(Localization, CollectedStringsMergeIntoTheBaseFile) {
    const uint32_t live_before = mem_count();  // blocks other modules keep
    InDir in;
    loc_init("", false);
    // Three lookups of one string still produce a single entry in the written file.
    for (int i = 0; i < 3; ++i) loc_str("Play");
    loc_str("Quit");
    loc_close();
    std::string first = summary("base.loc");
    // The order of the two collected entries is not fixed, so either order is accepted.
    EXPECT_TRUE(first == "lang base;Play=Play;Quit=Quit" ||
                first == "lang base;Quit=Quit;Play=Play")
        << first;
    EXPECT_EQ(read_file("base.loc").rfind("( lang base\n    ( ", 0), 0u);  // the indented form

    // A later run adds only what is new; entries already listed are kept as
    // they are, translated or not.
    write_file("base.loc", "(lang base (Play \"Edited by hand\") (Old Old))\n");
    loc_init("", false);
    loc_str("Play");
    loc_str("Options menu");
    for (int i = 0; i < 300; ++i) loc_str(("line " + std::to_string(i)).c_str());
    loc_close();
    std::string second = summary("base.loc");
    EXPECT_EQ(second.rfind("lang base;Play=Edited by hand;Old=Old;", 0), 0u) << second;
    EXPECT_NE(second.find(";Options menu=Options menu"), std::string::npos);
    EXPECT_NE(second.find(";line 299=line 299"), std::string::npos);
    EXPECT_EQ(second.find("Play=Play"), std::string::npos);
    // One ';' per child: Play and Old from the file, Options menu, and the 300 numbered lines. The
    // repeated Play adds nothing.
    EXPECT_EQ(std::count(second.begin(), second.end(), ';'), 2 + 1 + 300);

    // Collecting is off after closing: nothing more is written.
    write_file("base.loc", "(lang base)");
    loc_str("Play");
    // A second loc_close in a row is accepted and writes nothing.
    loc_close();
    EXPECT_EQ(read_file("base.loc"), "(lang base)");
    EXPECT_EQ(mem_count(), live_before);
}
