// Particle update and queueing cost per frame at 1,000, 10,000 and 50,000 live
// particles, next to Debian's `love` running the same emitter in the same run
// (when it is installed).
//
// One system emits N particles a second that live one second each, so about N
// are alive once it has run for a while: random directions, speeds, sizes,
// angles and colours fading out, one 8x8 texture, an 800x600 window. After a
// warm-up, each frame advances the game clock by 1/60 s and is timed in three
// parts: particles_update plus particles_draw (the module's own work: moving
// the particles and queueing their rectangles), then video_present (drawing
// the queue). The peer runs love.graphics.newParticleSystem with the same
// emitter and times ParticleSystem:update plus love.graphics.draw, which is
// its update and the building and submitting of its vertices. Figures are
// medians of the calling thread's CPU milliseconds per frame; the ratio is
// ours (update + queue) over the peer's (update + draw), per live particle;
// the peer's update alone is shown too. The tracked
// allocator's counter shows the allocations made during the measured frames.
//
//   particles_bench [frames per N]        (under xvfb-run when there is no screen)
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "korvo/async.h"
#include "korvo/image.h"
#include "korvo/log.h"
#include "korvo/memory.h"
#include "korvo/particles.h"
#include "korvo/sys_gfx_sdl.h"

namespace {

constexpr uint32_t counts[] = {1000, 10000, 50000};
constexpr int warmup_frames = 90;

double thread_ms() {
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

std::string psystem(uint32_t n) {
    const std::string sn = std::to_string(n);
    return "(psystem p" + sn + " (texture white.png) (tex_source \"0,0,8,8\")" +
           " (max_particles " + sn + ") (duration 1e30) (direction 0) (emission_rate " + sn +
           ") (min_lifetime 1) (max_lifetime 1)"
           " (min_start_dir 0) (max_start_dir 360) (min_start_speed 20) (max_start_speed 60)"
           " (min_end_dir -101) (max_end_dir -101) (min_end_speed 0) (max_end_speed 10)"
           " (min_start_size 0.5) (max_start_size 1.5) (min_end_size 0.2) (max_end_size 0.5)"
           " (min_start_angle 0) (max_start_angle 360) (min_end_angle 0) (max_end_angle 360)"
           " (min_start_color \"255,128,64,255\") (max_start_color \"255,255,255,255\")"
           " (min_end_color \"255,0,0,1\") (max_end_color \"255,255,0,1\"))";
}

const char* peer_conf = R"(
function love.conf(t)
  t.window.width, t.window.height, t.window.vsync = 800, 600, 0
  t.modules.audio, t.modules.sound, t.modules.joystick = false, false, false
end
)";

const char* peer_main = R"(
local frames = tonumber(os.getenv("KORVO_BENCH_FRAMES"))
local counts = {1000, 10000, 50000}
local ffi = require("ffi")
ffi.cdef[[ typedef struct { long tv_sec; long tv_nsec; } ts_t; int clock_gettime(int, ts_t*); ]]
local ts = ffi.new("ts_t")
local function ms() ffi.C.clock_gettime(3, ts); return tonumber(ts.tv_sec) * 1e3 + tonumber(ts.tv_nsec) / 1e6 end
local function median(t) table.sort(t); local n = #t; return n % 2 == 1 and t[(n + 1) / 2] or (t[n / 2] + t[n / 2 + 1]) / 2 end
local image, ps
local ci, frame, times, upd = 1, 0, {}, {}
local function make(n)
  ps = love.graphics.newParticleSystem(image, n)
  ps:setEmissionRate(n)
  ps:setEmitterLifetime(-1)
  ps:setParticleLifetime(1, 1)
  ps:setDirection(0)
  ps:setSpread(2 * math.pi)
  ps:setSpeed(20, 60)
  ps:setLinearDamping(0, 0)
  ps:setSizes(1, 0.35)
  ps:setSizeVariation(1)
  ps:setRotation(0, 2 * math.pi)
  ps:setSpin(0, 2 * math.pi)
  ps:setColors(1, 0.75, 0.5, 1, 1, 0.5, 0, 0)
  ps:setPosition(400, 300)
  ps:start()
end
function love.load()
  local d = love.image.newImageData(8, 8)
  d:mapPixel(function() return 1, 1, 1, 1 end)
  image = love.graphics.newImage(d)
  make(counts[ci])
end
function love.draw()
  local t0 = ms()
  ps:update(1 / 60)
  local tu = ms()
  love.graphics.draw(ps)
  local t1 = ms()
  frame = frame + 1
  if frame > 90 then times[#times + 1] = t1 - t0; upd[#upd + 1] = tu - t0 end
  if frame == 90 + frames then
    print(string.format("%d %d %.4f %.4f", counts[ci], ps:getCount(), median(times), median(upd)))
    io.stdout:flush()
    ci, frame, times, upd = ci + 1, 0, {}, {}
    if ci > #counts then love.event.quit(); return end
    make(counts[ci])
  end
end
)";

struct PeerRow {
    uint32_t live;
    double ms;         // update + draw
    double update_ms;  // update alone
};

// Runs the peer when `love` is on the path; empty when it is not or fails.
std::map<uint32_t, PeerRow> run_peer(int frames) {
    std::map<uint32_t, PeerRow> rows;
    if (system("command -v love >/dev/null 2>&1") != 0) return rows;
    char dir[] = "/tmp/korvo_particles_peer_XXXXXX";
    if (!mkdtemp(dir)) return rows;
    const std::string d = dir;
    for (const auto& [name, text] : {std::pair{"conf.lua", peer_conf}, {"main.lua", peer_main}}) {
        FILE* f = fopen((d + "/" + name).c_str(), "w");
        if (!f) return rows;
        fputs(text, f);
        fclose(f);
    }
    const std::string cmd =
        "KORVO_BENCH_FRAMES=" + std::to_string(frames) + " love " + d + " 2>/dev/null";
    if (FILE* p = popen(cmd.c_str(), "r")) {
        unsigned n = 0, live = 0;
        double ms = 0, update_ms = 0;
        while (fscanf(p, "%u %u %lf %lf", &n, &live, &ms, &update_ms) == 4)
            rows[n] = PeerRow{live, ms, update_ms};
        pclose(p);
    }
    system(("rm -rf " + d).c_str());
    return rows;
}

}  // namespace

int main(int argc, char** argv) {
    const int frames = argc > 1 ? atoi(argv[1]) : 120;
    _async_init();
    log_set_level(1);

    char dir[] = "/tmp/korvo_particles_bench_XXXXXX";
    if (!mkdtemp(dir)) return 1;
    const std::string d = dir;
    const std::string prefix = d + "/";
    std::vector<Color> white(64, 0xFFFFFFFFu);
    image_write_png((d + "/white.png").c_str(), 8, 8, white.data());
    std::string desc = "(particles _";
    for (uint32_t n : counts) {
        desc += ' ';
        desc += psystem(n);
    }
    desc += ")";
    if (FILE* f = fopen((d + "/particles.mml").c_str(), "w")) {
        fputs(desc.c_str(), f);
        fclose(f);
    }

    video_init_ex(800, 600, 800, 600, "particles bench", false);
    particles_init(prefix.c_str(), 1);
    video_set_blendmode(1, BM_ADD);

    struct Row {
        uint32_t n, live;
        double queue_ms, update_ms, present_ms;
        uint32_t allocations;
    };
    std::vector<Row> rows;
    float t = 1.0f;
    particles_update(t);
    for (uint32_t n : counts) {
        const Vector2 centre{400, 300};
        std::string name = "p";
        name += std::to_string(n);
        PSystem* s = particles_spawn(name.c_str(), &centre, 0);
        for (int i = 0; i < warmup_frames; ++i) {
            t += 1.0f / 60;
            particles_update(t);
            particles_draw();
            video_present();
        }
        std::vector<double> queue, update, present;
        MemStats before, after;
        mem_stats(&before);
        for (int i = 0; i < frames; ++i) {
            t += 1.0f / 60;
            const double t0 = thread_ms();
            particles_update(t);
            const double tu = thread_ms();
            particles_draw();
            const double t1 = thread_ms();
            video_present();
            const double t2 = thread_ms();
            queue.push_back(t1 - t0);
            update.push_back(tu - t0);
            present.push_back(t2 - t1);
        }
        mem_stats(&after);
        rows.push_back(Row{n, s->count, median(queue), median(update), median(present),
                           after.n_allocations - before.n_allocations});
        // The system lives for ever: the next one runs alone after a restart.
        particles_close();
        particles_init(prefix.c_str(), 1);
        t = 1.0f;
        particles_update(t);
    }
    particles_close();
    video_close();
    system(("rm -rf " + d).c_str());

    const auto peer = run_peer(frames);
    printf("particles: median thread CPU ms per frame (%d frames per N)\n", frames);
    printf("%7s %7s %10s %8s %8s %10s | %7s %10s %8s %8s %7s | %6s\n", "N", "live", "upd+queue",
           "ns/part", "upd only", "present", "peer", "upd+draw", "ns/part", "upd only", "ratio",
           "allocs");
    for (const Row& r : rows) {
        printf("%7u %7u %10.3f %8.1f %8.3f %10.3f |", r.n, r.live, r.queue_ms,
               r.queue_ms * 1e6 / std::max(1u, r.live), r.update_ms, r.present_ms);
        auto it = peer.find(r.n);
        if (it != peer.end()) {
            printf(" %7u %10.3f %8.1f %8.3f %7.2f |", it->second.live, it->second.ms,
                   it->second.ms * 1e6 / std::max(1u, it->second.live), it->second.update_ms,
                   (r.queue_ms / std::max(1u, r.live)) /
                       (it->second.ms / std::max(1u, it->second.live)));
        } else {
            printf(" %7s %10s %8s %8s %7s |", "-", "-", "-", "-", "-");
        }
        printf(" %6u\n", r.allocations);
    }
    if (peer.empty()) printf("(no peer: install Debian's love to compare)\n");
    return 0;
}
