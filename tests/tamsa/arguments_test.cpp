// The argument helpers that script modules share: colours, points,
// rectangles and destinations read from script values.
#include <gtest/gtest.h>

#include <string>

#include "tamsa/tamsa.h"
#include "tamsa/values.h"

namespace {

// Each test begins with tamsa_init and ends with tamsa_close, and l is read only after init, so no
// test should keep the state pointer past TearDown.
class Arguments : public testing::Test {
protected:
    void SetUp() override {
        tamsa_init();
        l = tamsa_lua_state();
    }
    void TearDown() override { tamsa_close(); }
    // Leaves the value of the expression on top of the stack.
    void push(const std::string& expr) {
        // Prefixing "return" makes the chunk leave the expression's value on the stack; when the
        // chunk fails, the error message is on top instead, and the assertion prints it.
        ASSERT_EQ(luaL_dostring(l, ("return " + expr).c_str()), 0) << lua_tostring(l, -1);
    }
    lua_State* l = nullptr;
};

// The expected colours hold alpha in the top byte and red in the lowest. For example, green 0.5 ×
// 255 = 127.5 becomes 0x80 in the second-lowest byte.
TEST_F(Arguments, Colours) {
    struct Case {
        const char* expr;
        bool ok;
        Color want;
    } cases[] = {
        {"rgba(1, 0.5, 0, 1)", true, 0xFF0080FF},  // 127.5 rounds to 128
        {"rgba(0, 0, 0, 0)", true, 0x00000000},
        {"rgba(1.5 / 255, 2.5 / 255, 0, 1)", true, 0xFF000202},  // halves to even
        {"rgba(2, -1 / 255, 0, 1)", true, 0xFF00FFFE},           // out of range wraps
        {"{r = 1, g = 1, b = 1, a = 1}", true, 0xFFFFFFFF},
        {"{r = 1, g = 1, b = 1}", false, 0},
        {"{r = '1', g = 1, b = 1, a = 1}", false, 0},
        {"hsva(0, 1, 1)", false, 0},
        {"5", false, 0},
        {"'rgba'", false, 0},
        {"nil", false, 0},
    };
    for (const Case& c : cases) {
        push(c.expr);
        // The non-zero seed makes a successful read that never writes `got` show up as a mismatch.
        Color got = 0x12345678;
        EXPECT_EQ(_check_color(l, -1, &got), c.ok) << c.expr;
        if (c.ok) {
            EXPECT_EQ(got, c.want) << c.expr;
        }
        // Emptying the stack keeps index -1 on the current case's value.
        lua_settop(l, 0);
    }
}

TEST_F(Arguments, PointsRectanglesAndDestinations) {
    struct Case {
        const char* expr;
        bool point, rect;
        RectF dest;  // what _get_dest gives when either qualifies
    } cases[] = {
        {"vec2(3, 4)", true, false, {3, 4, 0, 0}},
        {"{5, 'x'}", true, false, {5, 0, 0, 0}},
        {"rect(1, 2, 3, 4)", false, true, {1, 2, 3, 4}},
        {"{1, 2, 3, 4}", false, true, {1, 2, 3, 4}},
        {"{1, 2, 3}", false, false, {}},
        {"{x = 1, y = 2}", false, false, {}},
        {"'ab'", false, false, {}},  // a string of length 2 is not a point
        {"'abcd'", false, false, {}},
        {"7", false, false, {}},
    };
    // `_get_dest` accepts exactly what either reader accepts. A point fills left and top and
    // leaves right and bottom at 0.
    for (const Case& c : cases) {
        push(c.expr);
        Vector2 p;
        RectF r, d;
        EXPECT_EQ(_check_vec2(l, -1, &p), c.point) << c.expr;
        EXPECT_EQ(_check_rect(l, -1, &r), c.rect) << c.expr;
        bool dest = _get_dest(l, -1, &d);
        EXPECT_EQ(dest, c.point || c.rect) << c.expr;
        if (dest) {
            EXPECT_EQ(d.left, c.dest.left) << c.expr;
            EXPECT_EQ(d.top, c.dest.top) << c.expr;
            EXPECT_EQ(d.right, c.dest.right) << c.expr;
            EXPECT_EQ(d.bottom, c.dest.bottom) << c.expr;
        }
        lua_settop(l, 0);
    }
}

TEST_F(Arguments, ConstructorsSetTheMetatables) {
    // The four values land at stack slots 1 to 4 in this order, which the loop's `i + 1` relies
    // on.
    _new_vec2(l, 1, 2);
    _new_rect(l, 1, 2, 3, 4);
    _new_rgba(l, 1, 0, 0, 1);
    _new_hsva(l, 0.5, 1, 1, 1);
    const char* names[] = {"_vec2.mt", "_rect.mt", "_color_rgba.mt", "_color_hsva.mt"};
    for (int i = 0; i < 4; i++) {
        // Both metatables are pushed and compared by identity, then popped, so only the four
        // values remain.
        ASSERT_TRUE(lua_getmetatable(l, i + 1));
        luaL_getmetatable(l, names[i]);
        EXPECT_TRUE(lua_rawequal(l, -1, -2)) << names[i];
        lua_pop(l, 2);
    }
    // `lua_setglobal` pops from the top, so the globals are bound in reverse: `h` takes the hsva
    // value pushed last.
    lua_setglobal(l, "h");
    lua_setglobal(l, "c");
    lua_setglobal(l, "r");
    lua_setglobal(l, "v");
    ASSERT_EQ(luaL_dostring(l, "s = tostring(v) .. tostring(r) .. tostring(c) .. tostring(h)"), 0);
    lua_getglobal(l, "s");
    EXPECT_STREQ(lua_tostring(l, -1),
                 "vec2(1, 2)rect(1, 2, 3, 4)rgba(1, 0, 0, 1)hsva(0.5, 1, 1, 1)");
}

}  // namespace
