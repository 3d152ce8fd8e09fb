// Looks at the X display named by DISPLAY for the screen walk (screens.sh).
// Pictures are binary PPM files of the whole root window.
//
//   screen_watch change REF OUT PID [SECONDS]
//                                     waits until the screen differs from REF
//                                     (a new screen is coming in); saves it
//   screen_watch still OUT PID        waits until the screen holds still for
//                                     a while, look after look (a slide has
//                                     ended); saves the last look
//   screen_watch differ A B           prints how many pixels differ strongly
//   screen_watch colours A            prints how many colours A has
//
// Only strong changes count as a difference (text, buttons, widgets, opaque
// sprites), so the title's slowly drifting translucent bubbles are not taken
// for a new screen. A new screen changes more than 0.15 % of the pixels this
// way (the closest pairs: the field and the editor over it about 0.4 %, the
// title and the options about 1.2 %; the title's drift over ten seconds less
// than 0.01 %, the field's clock a few hundred pixels); a screen holding still
// changes less than 0.25 % from one look to the next (the field's moving
// bubbles, its clock).
//
// Exit status: 0 done; 1 not within SECONDS (30 when not given), or a file
// that cannot be read or written; 2 bad usage; 3 the process PID ended while
// waiting.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

namespace {

constexpr int kStrongDistance = 160;         // Euclidean RGB distance, 0..441
constexpr double kChangedFraction = 0.0015;  // of all pixels: a new screen
constexpr double kStillFraction = 0.0025;    // of all pixels: holding still
constexpr double kStillSeconds = 0.8;        // longer than a slide and a slow frame
constexpr double kTimeoutSeconds = 30;
constexpr auto kLookInterval = std::chrono::milliseconds(100);

struct Picture {
    int w = 0, h = 0;
    std::vector<uint8_t> rgb;
};

using Clock = std::chrono::steady_clock;

double since(Clock::time_point t) {
    return std::chrono::duration<double>(Clock::now() - t).count();
}

bool grab(Display* d, Picture* p) {
    Window root = DefaultRootWindow(d);
    XWindowAttributes a;
    if (!XGetWindowAttributes(d, root, &a)) return false;
    XImage* img = XGetImage(d, root, 0, 0, a.width, a.height, AllPlanes, ZPixmap);
    if (!img) return false;
    p->w = a.width;
    p->h = a.height;
    p->rgb.resize((size_t)p->w * p->h * 3);
    auto shift_of = [](unsigned long mask) {
        int s = 0;
        while (mask && !(mask & 1)) {
            mask >>= 1;
            s++;
        }
        return s;
    };
    const int rs = shift_of(img->red_mask), gs = shift_of(img->green_mask),
              bs = shift_of(img->blue_mask);
    uint8_t* out = p->rgb.data();
    for (int y = 0; y < p->h; y++) {
        for (int x = 0; x < p->w; x++) {
            unsigned long px = XGetPixel(img, x, y);
            *out++ = (uint8_t)((px & img->red_mask) >> rs);
            *out++ = (uint8_t)((px & img->green_mask) >> gs);
            *out++ = (uint8_t)((px & img->blue_mask) >> bs);
        }
    }
    XDestroyImage(img);
    return true;
}

bool save(const Picture& p, const char* path) {
    FILE* f = fopen(path, "wb");
    if (!f) return false;
    fprintf(f, "P6\n%d %d\n255\n", p.w, p.h);
    bool ok = fwrite(p.rgb.data(), 1, p.rgb.size(), f) == p.rgb.size();
    return fclose(f) == 0 && ok;
}

// Reads the binary PPM files that save() writes (and ImageMagick's, which
// have the same header without comments).
bool load(const char* path, Picture* p) {
    FILE* f = fopen(path, "rb");
    if (!f) return false;
    int maxval = 0;
    bool ok = fscanf(f, "P6 %d %d %d", &p->w, &p->h, &maxval) == 3 && maxval == 255 && p->w > 0 &&
              p->h > 0 && p->w <= 16384 && p->h <= 16384 && fgetc(f) != EOF;
    if (ok) {
        p->rgb.resize((size_t)p->w * p->h * 3);
        ok = fread(p->rgb.data(), 1, p->rgb.size(), f) == p->rgb.size();
    }
    fclose(f);
    return ok;
}

// Pixels whose colours lie far apart; every pixel when the sizes differ.
long differ(const Picture& a, const Picture& b) {
    if (a.w != b.w || a.h != b.h) return (long)std::max(a.w * a.h, b.w * b.h);
    long n = 0;
    for (size_t i = 0; i < a.rgb.size(); i += 3) {
        int dr = a.rgb[i] - b.rgb[i], dg = a.rgb[i + 1] - b.rgb[i + 1],
            db = a.rgb[i + 2] - b.rgb[i + 2];
        if (dr * dr + dg * dg + db * db > kStrongDistance * kStrongDistance) n++;
    }
    return n;
}

long colours(const Picture& p) {
    std::unordered_set<uint32_t> seen;
    for (size_t i = 0; i < p.rgb.size(); i += 3)
        seen.insert((uint32_t)p.rgb[i] << 16 | (uint32_t)p.rgb[i + 1] << 8 | p.rgb[i + 2]);
    return (long)seen.size();
}

// A process that has ended but not yet been waited for counts as ended.
bool alive(pid_t pid) {
    if (pid <= 0) return true;
    const std::string path = "/proc/" + std::to_string(pid) + "/stat";
    FILE* f = fopen(path.c_str(), "r");
    if (!f) return false;
    char state = 0;
    bool read = fscanf(f, "%*d (%*[^)]) %c", &state) == 1;
    fclose(f);
    return read && state != 'Z';
}

int usage() {
    fprintf(stderr,
            "usage: screen_watch change REF OUT PID [SECONDS] | still OUT PID | differ A B | "
            "colours A\n");
    return 2;
}

int watch_change(Display* d, const char* ref_path, const char* out, pid_t pid, double timeout) {
    Picture ref, now;
    if (!load(ref_path, &ref)) {
        fprintf(stderr, "cannot read %s\n", ref_path);
        return 1;
    }
    const Clock::time_point start = Clock::now();
    long n = 0;
    while (since(start) < timeout) {
        if (!alive(pid)) return 3;
        if (!grab(d, &now)) return 1;
        n = differ(ref, now);
        if (n > (long)(kChangedFraction * now.w * now.h)) return save(now, out) ? 0 : 1;
        std::this_thread::sleep_for(kLookInterval);
    }
    fprintf(stderr, "the screen did not change (%ld pixels differ)\n", n);
    return 1;
}

int watch_still(Display* d, const char* out, pid_t pid) {
    Picture last, now;
    const Clock::time_point start = Clock::now();
    if (!grab(d, &last)) return 1;
    Clock::time_point still_since = Clock::now();
    long worst = 0;
    while (since(start) < kTimeoutSeconds) {
        std::this_thread::sleep_for(kLookInterval);
        if (!alive(pid)) return 3;
        if (!grab(d, &now)) return 1;
        long n = differ(last, now);
        if (n > (long)(kStillFraction * now.w * now.h)) {
            worst = std::max(worst, n);
            still_since = Clock::now();
        } else if (since(still_since) >= kStillSeconds) {
            return save(now, out) ? 0 : 1;
        }
        std::swap(last, now);
    }
    fprintf(stderr, "the screen never held still (%ld pixels changed between looks)\n", worst);
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return usage();
    const std::string cmd = argv[1];
    if (cmd == "differ" || cmd == "colours") {
        Picture a, b;
        if (!load(argv[2], &a) || (cmd == "differ" && (argc < 4 || !load(argv[3], &b)))) {
            fprintf(stderr, "cannot read the pictures\n");
            return 1;
        }
        printf("%ld\n", cmd == "differ" ? differ(a, b) : colours(a));
        return 0;
    }
    const bool change = cmd == "change" && (argc == 5 || argc == 6);
    if (!change && !(cmd == "still" && argc == 4)) return usage();
    const double timeout = argc == 6 ? atof(argv[5]) : kTimeoutSeconds;
    if (!(timeout > 0)) return usage();
    Display* d = XOpenDisplay(nullptr);
    if (!d) {
        fprintf(stderr, "cannot open the display\n");
        return 1;
    }
    const pid_t pid = (pid_t)atol(argv[change ? 4 : 3]);
    int status =
        change ? watch_change(d, argv[2], argv[3], pid, timeout) : watch_still(d, argv[2], pid);
    XCloseDisplay(d);
    return status;
}
