// sheet_packer: packs images into one power-of-two texture (PNG, or LZ4
// compressed kvi when OUT ends in ".kvi") and writes the sprite sheet
// description (MML) that names each of them.
//
//   sheet_packer --tex OUT.png|OUT.kvi --desc OUT.mml [--prefix P] [--scale F]
//                [--padding N] [--max-size N] [--preload a,b] INPUT...
//
// Each INPUT is NAME=IMAGE for a sprite, NAME=IMAGE@FRAMES for an animation
// whose frames lie side by side in IMAGE (its width must divide by FRAMES), or
// NAME=IMAGE#X,Y for a sprite with its pivot at (X, Y) in the image. Images
// are any file the image module reads as RGBA. The description stores the
// texture's file name; --prefix names the folder the game finds it in.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "korvo/async.h"
#include "korvo/files.h"
#include "korvo/image.h"
#include "korvo/memory.h"
#include "korvo/mml.h"

namespace {

struct Input {
    std::string name, path;
    uint32_t frames = 1;
    bool has_pivot = false;
    float pivot_x = 0, pivot_y = 0;
    uint32_t width = 0, height = 0;
    uint32_t* pixels = nullptr;  // from image_load (plain heap)
    uint32_t x = 0, y = 0;
};

[[noreturn]] void usage(const std::string& message) {
    fprintf(stderr, "sheet_packer: %s\n", message.c_str());
    fprintf(stderr,
            "usage: sheet_packer --tex OUT.png|OUT.kvi --desc OUT.mml [--prefix P] [--scale F]\n"
            "                    [--padding N] [--max-size N] [--preload a,b] "
            "NAME=IMAGE[@FRAMES|#X,Y]...\n");
    exit(2);
}

Input parse_input(const std::string& arg) {
    Input in;
    const size_t eq = arg.find('=');
    if (eq == std::string::npos || eq == 0 || eq + 1 == arg.size())
        usage("expected NAME=IMAGE, got " + arg);
    in.name = arg.substr(0, eq);
    in.path = arg.substr(eq + 1);
    const size_t at = in.path.rfind('@');
    const size_t hash = in.path.rfind('#');
    if (at != std::string::npos) {
        in.frames = (uint32_t)atoi(in.path.c_str() + at + 1);
        if (in.frames < 2) usage("an animation needs at least 2 frames: " + arg);
        in.path.erase(at);
    } else if (hash != std::string::npos) {
        if (sscanf(in.path.c_str() + hash + 1, "%f,%f", &in.pivot_x, &in.pivot_y) != 2)
            usage("bad pivot in " + arg);
        in.has_pivot = true;
        in.path.erase(hash);
    }
    return in;
}

// Skyline packing: each image (tallest first) goes where its top edge lies
// lowest over the images already placed, leftmost among equals. Every image
// keeps `padding` texels from its neighbours and from the sheet's edges.
bool pack(std::vector<Input*>& order, uint32_t width, uint32_t height, uint32_t padding) {
    struct Segment {
        uint32_t x, y, w;  // [x, x + w) is filled up to y
    };
    if (width <= padding || height <= padding) return false;
    // Boxes of (w + padding) x (h + padding) in the sheet less one padding
    // at the right and bottom edges; an image sits at its box's x, y + padding.
    const uint32_t room_w = width - padding, room_h = height - padding;
    std::vector<Segment> sky = {{0, 0, room_w}};
    for (Input* in : order) {
        const uint64_t bw = (uint64_t)in->width + padding, bh = (uint64_t)in->height + padding;
        size_t best = sky.size();
        uint64_t best_y = UINT64_MAX;
        for (size_t i = 0; i < sky.size(); ++i) {
            if (sky[i].x + bw > room_w) break;
            uint64_t top = 0, covered = 0;
            for (size_t j = i; covered < bw; ++j) {
                top = std::max<uint64_t>(top, sky[j].y);
                covered = sky[j].x + sky[j].w - sky[i].x;
            }
            if (top + bh <= room_h && top < best_y) {
                best = i;
                best_y = top;
            }
        }
        if (best == sky.size()) return false;
        const uint32_t x = sky[best].x, end = x + (uint32_t)bw;
        in->x = x + padding;
        in->y = (uint32_t)best_y + padding;
        // The new segment replaces what it covers; the segments it covers in
        // part keep their rests on either side.
        std::vector<Segment> next;
        bool placed = false;
        for (const Segment& g : sky) {
            const uint32_t g_end = g.x + g.w;
            if (g.x < x) next.push_back({g.x, g.y, std::min(g_end, x) - g.x});
            if (!placed && g_end > x) {
                next.push_back({x, (uint32_t)(best_y + bh), (uint32_t)bw});
                placed = true;
            }
            if (g_end > end) {
                const uint32_t from = std::max(g.x, end);
                next.push_back({from, g.y, g_end - from});
            }
        }
        sky.clear();
        for (const Segment& g : next)
            if (!sky.empty() && sky.back().y == g.y)
                sky.back().w += g.w;
            else
                sky.push_back(g);
    }
    return true;
}

std::string fmt(const char* format, double a, double b, double c = 0, double d = 0) {
    char buf[160];
    snprintf(buf, sizeof buf, format, a, b, c, d);
    return buf;
}

void add_child(MMLObject* mml, NodeIdx parent, const char* name, const std::string& value) {
    mml_append(mml, parent, mml_node(mml, name, value.c_str()));
}

}  // namespace

int main(int argc, char** argv) {
    std::string tex_path, desc_path, prefix, preload;
    double scale = 0.0;
    uint32_t padding = 1, max_size = 4096;
    std::vector<Input> inputs;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind("--", 0) == 0) {
            if (i + 1 >= argc) usage("missing value after " + arg);
            const char* value = argv[++i];
            if (arg == "--tex")
                tex_path = value;
            else if (arg == "--desc")
                desc_path = value;
            else if (arg == "--prefix")
                prefix = value;
            else if (arg == "--scale")
                scale = atof(value);
            else if (arg == "--padding")
                padding = (uint32_t)atoi(value);
            else if (arg == "--max-size")
                max_size = (uint32_t)atoi(value);
            else if (arg == "--preload")
                preload = value;
            else
                usage("unknown option " + arg);
        } else {
            inputs.push_back(parse_input(arg));
        }
    }
    if (tex_path.empty() || desc_path.empty()) usage("--tex and --desc are required");
    if (inputs.empty()) usage("no input image");
    if (prefix.size() > 63) usage("the prefix is longer than 63 characters");
    if (padding > 64) usage("--padding must be at most 64");

    _async_init();
    uint64_t area = 0;
    std::vector<Input*> order;
    for (Input& in : inputs) {
        uint32_t format = 0;
        in.pixels =
            static_cast<uint32_t*>(image_load(in.path.c_str(), &in.width, &in.height, &format));
        if (!in.pixels) usage("cannot decode " + in.path);
        if (format != IMAGE_FORMAT_RGBA8888) usage(in.path + " is not an RGBA image");
        if (in.width % in.frames != 0)
            usage(in.path + ": width does not divide into " + std::to_string(in.frames) +
                  " frames");
        area += (uint64_t)(in.width + padding) * (in.height + padding);
        order.push_back(&in);
    }
    std::stable_sort(order.begin(), order.end(),
                     [](const Input* a, const Input* b) { return a->height > b->height; });
    uint32_t side = 1;
    while ((uint64_t)side * side < area) side <<= 1;
    uint32_t width = std::max(side / 2, 1u), height = std::max(side / 2, 1u);
    while (!pack(order, width, height, padding)) {
        if (height < width)
            height *= 2;
        else
            width *= 2;
        if (width > max_size || height > max_size)
            usage("the images do not fit in " + std::to_string(max_size) + " x " +
                  std::to_string(max_size));
    }

    std::vector<uint32_t> sheet((size_t)width * height, 0);
    for (const Input& in : inputs)
        for (uint32_t row = 0; row < in.height; ++row)
            memcpy(&sheet[(size_t)(in.y + row) * width + in.x], in.pixels + (size_t)row * in.width,
                   (size_t)in.width * 4);
    // A ".kvi" sheet is written LZ4 compressed (it loads several times faster
    // than a PNG); any other name gets a PNG.
    const bool kvi = tex_path.size() > 4 && tex_path.compare(tex_path.size() - 4, 4, ".kvi") == 0;
    if (kvi)
        image_write_kvi(tex_path.c_str(), width, height, IMAGE_FORMAT_RGBA8888, sheet.data());
    else
        image_write_png(tex_path.c_str(), width, height, sheet.data());

    std::string tex_name = tex_path;
    const size_t slash = tex_name.find_last_of('/');
    if (slash != std::string::npos) tex_name.erase(0, slash + 1);

    MMLObject mml;
    mml_empty(&mml);
    const NodeIdx root = mml_root(&mml);
    mml_set_name(&mml, root, "sprsheet");
    if (!prefix.empty()) add_child(&mml, root, "prefix", prefix);
    if (scale != 0.0) add_child(&mml, root, "scale", fmt("%g", scale, 0));
    for (const Input& in : inputs) {
        const double fw = (double)(in.width / in.frames);
        const NodeIdx node = mml_node(&mml, in.frames > 1 ? "anim" : "img", in.name.c_str());
        mml_append(&mml, root, node);
        add_child(&mml, node, "tex", tex_name);
        add_child(&mml, node, "src", fmt("%g,%g,%g,%g", in.x, in.y, in.x + fw, in.y + in.height));
        if (in.frames > 1) {
            add_child(&mml, node, "frames", std::to_string(in.frames));
            add_child(&mml, node, "offset", fmt("%g,%g", fw, 0));
            add_child(&mml, node, "grid", fmt("%g,%g", in.frames, 1));
        } else if (in.has_pivot) {
            add_child(&mml, node, "cntr", fmt("%g,%g", in.x + in.pivot_x, in.y + in.pivot_y));
        }
    }
    if (!preload.empty()) add_child(&mml, root, "preload", preload);
    char* text = mml_serialize(&mml);
    txtfile_write(desc_path.c_str(), text);
    MEM_FREE(text);
    mml_free(&mml);
    for (Input& in : inputs) free(in.pixels);
    printf("%s: %zu entries in %s (%ux%u)\n", desc_path.c_str(), inputs.size(), tex_path.c_str(),
           width, height);
    return 0;
}
