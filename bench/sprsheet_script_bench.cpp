// Cost of a script frame that draws 2,000 sprites through sprsheet.draw_centered,
// beside references measured in the same run:
//   C          the same 2,000 spr_draw_cntr calls made from C
//   script     a Lua loop calling sprsheet.draw_centered (by name, and by handle)
//   empty x2   a Lua loop calling an empty C function twice per sprite with
//              the same arguments (what a plain binding costs at least)
// Only queueing the sprites is timed; each frame is then presented untimed so
// the queues stay short. Series alternate in short rounds so that load from
// other processes falls on them alike; figures are medians per frame.
//
//   love       when Debian's `love` is installed, the same frame drawn from
//              Lua in love in the same run (setColor and draw with a quad per
//              sprite, bench/sprsheet_love_peer.sh's loop), after the series
//
// Goals for the script by handle, per sprite: at most twice the empty x2
// loop, and less than love's. The per-sprite overhead over C,
// (script - C) / 2000, is printed too.
//
//   sprsheet_script_bench [rounds]        (under xvfb-run when there is no screen)
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "korvo/async.h"
#include "korvo/files.h"
#include "korvo/image.h"
#include "korvo/log.h"
#include "korvo/sprsheet.h"
#include "korvo/sys_gfx_sdl.h"
#include "tamsa/tamsa.h"

namespace {

constexpr int kSprites = 2000;
constexpr int kFramesPerRound = 20;

struct Sprite {
    Vector2 pos;
    float rotation;
};

std::vector<Sprite> sprites;

int empty(lua_State*) { return 0; }

void load(const char* code) {
    if (luaL_dostring(tamsa_lua_state(), code) != 0) {
        fprintf(stderr, "%s\n", lua_tostring(tamsa_lua_state(), -1));
        abort();
    }
}

const char* const script = R"lua(
local n = 2000
local pos, rot = {}, {}
local tint = rgba(1, 0.5, 0.25, 1)
rand.seed(7)
for i = 1, n do
  pos[i] = vec2(rand.float(0, 768), rand.float(0, 568))
  rot[i] = rand.float(0, 6.28)
end
local draw = sprsheet.draw_centered
local h = sprsheet.get_handle("s")
function frame_by_name()
  for i = 1, n do draw("s", 3, pos[i], rot[i], 1, tint) end
end
function frame_by_handle()
  for i = 1, n do draw(h, 3, pos[i], rot[i], 1, tint) end
end
function frame_empty()
  local e = empty
  for i = 1, n do
    e("s", 3, pos[i], rot[i], 1, tint)
    e("s", 3, pos[i], rot[i], 1, tint)
  end
end
)lua";

void frame_c() {
    const SprHandle h = sprsheet_get_handle("s");
    const Color tint = color_rgba(255, 128, 64, 255);
    for (const Sprite& s : sprites) spr_draw_cntr_h(h, 3, &s.pos, s.rotation, 1.0f, tint);
}

void call_script(const char* name) {
    lua_State* l = tamsa_lua_state();
    lua_getglobal(l, name);
    lua_call(l, 0, 0);
}

const char* const peer_conf = R"lua(
function love.conf(t)
  t.window.width, t.window.height, t.window.vsync = 800, 600, 0
  t.modules.audio, t.modules.sound, t.modules.joystick = false, false, false
end
)lua";

const char* const peer_main = R"lua(
local frames, n = tonumber(os.getenv("KORVO_BENCH_FRAMES")) or 200, 2000
local image, quad
local pos_x, pos_y, rot = {}, {}, {}
local times = {}
function love.load()
  local d = love.image.newImageData(64, 64)
  d:mapPixel(function() return 1, 1, 1, 1 end)
  image = love.graphics.newImage(d)
  quad = love.graphics.newQuad(0, 0, 32, 32, 64, 64)
  love.math.setRandomSeed(7)
  for i = 1, n do
    pos_x[i], pos_y[i], rot[i] = love.math.random() * 768, love.math.random() * 568, love.math.random() * 6.28
  end
end
function love.draw()
  local g = love.graphics
  local t0 = love.timer.getTime()
  for i = 1, n do
    g.setColor(1, 0.5, 0.25, 1)
    g.draw(image, quad, pos_x[i], pos_y[i], rot[i], 1, 1, 16, 16)
  end
  times[#times + 1] = love.timer.getTime() - t0
  if #times == frames then
    table.sort(times)
    print(string.format("%.3f", times[math.floor(frames / 2)] * 1e9 / n))
    love.event.quit()
  end
end
)lua";

// love's ns per sprite (median frame), or 0 when love is not installed.
double run_peer(int frames) {
    if (system("command -v love >/dev/null 2>&1") != 0) return 0;
    char dir[] = "/tmp/korvo_sprsheet_peer_XXXXXX";
    if (!mkdtemp(dir)) return 0;
    const std::string d = dir;
    for (const auto& [name, text] : {std::pair{"conf.lua", peer_conf}, {"main.lua", peer_main}}) {
        FILE* f = fopen((d + "/" + name).c_str(), "w");
        if (!f) return 0;
        fputs(text, f);
        fclose(f);
    }
    double ns = 0;
    const std::string cmd =
        "KORVO_BENCH_FRAMES=" + std::to_string(frames) + " love " + d + " 2>/dev/null";
    if (FILE* p = popen(cmd.c_str(), "r")) {
        if (fscanf(p, "%lf", &ns) != 1) ns = 0;
        pclose(p);
    }
    if (system(("rm -rf " + d).c_str()) != 0) ns = ns + 0;
    return ns;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? atoi(argv[1]) : 30;
    _async_init();
    log_set_level(1);
    char tmpl[] = "/tmp/sprsheet_script_bench_XXXXXX";
    const std::string dir = mkdtemp(tmpl);
    std::vector<Color> px(64 * 64, 0xFFFFFFFF);
    image_write_png((dir + "/white.png").c_str(), 64, 64, px.data());
    const std::string sheet = dir + "/sheet.mml";
    txtfile_write(sheet.c_str(), ("(sprsheet _ (prefix \"" + dir +
                                  "/\") (img s (tex white.png) (src \"0,0,32,32\")))")
                                     .c_str());
    video_init_exr(800, 600, 800, 600, "sprsheet_script_bench", false);
    sprsheet_init(sheet.c_str());

    std::mt19937 rng(7);
    std::uniform_real_distribution<float> px_x(0, 768), px_y(0, 568), rot(0, 6.28f);
    for (int i = 0; i < kSprites; i++) sprites.push_back({{px_x(rng), px_y(rng)}, rot(rng)});

    tamsa_init();
    lua_register(tamsa_lua_state(), "empty", empty);
    load(script);

    struct Series {
        const char* name;
        void (*run)();
        std::vector<double> ns;
    } series[] = {
        {"C", frame_c, {}},
        {"script by name", [] { call_script("frame_by_name"); }, {}},
        {"script by handle", [] { call_script("frame_by_handle"); }, {}},
        {"empty x2", [] { call_script("frame_empty"); }, {}},
    };
    using clock = std::chrono::steady_clock;
    for (int r = 0; r < rounds; r++) {
        for (Series& s : series) {
            for (int f = 0; f < kFramesPerRound; f++) {
                const auto t0 = clock::now();
                s.run();
                const auto t1 = clock::now();
                s.ns.push_back(std::chrono::duration<double, std::nano>(t1 - t0).count());
                video_present();
            }
        }
    }
    const double c = median(series[0].ns), empty2 = median(series[3].ns);
    printf("%d sprites per frame, %d frames per series\n", kSprites, rounds * kFramesPerRound);
    printf("%-18s %12s %14s\n", "series", "us/frame", "ns/sprite");
    for (Series& s : series) {
        const double m = median(s.ns);
        printf("%-18s %12.1f %14.1f\n", s.name, m / 1000, m / kSprites);
    }
    for (int i = 1; i <= 2; i++) {
        const double overhead = (median(series[i].ns) - c) / kSprites;
        printf(
            "%s: overhead %.1f ns/sprite = %.2f x the empty x2 loop (%.1f ns/sprite); goal <= 2\n",
            series[i].name, overhead, overhead / (empty2 / kSprites), empty2 / kSprites);
    }

    const double handle = median(series[2].ns) / kSprites;
    printf("by handle: %.1f ns/sprite = %.2f x the empty x2 loop (goal <= 2)", handle,
           handle / (empty2 / kSprites));
    tamsa_close();
    sprsheet_close();
    video_close();
    const double love = run_peer(rounds * kFramesPerRound);
    if (love > 0)
        printf(", %.2f x love's draw from Lua (%.1f ns/sprite; goal < 1)\n", handle / love, love);
    else
        printf("\n(no peer: install Debian's love to compare)\n");
    file_remove((dir + "/white.png").c_str());
    file_remove(sheet.c_str());
    rmdir(dir.c_str());
    return 0;
}
