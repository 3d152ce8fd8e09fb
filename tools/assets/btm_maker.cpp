// btm_maker: writes a tilemap file (btm) from a plain text description, so
// test fixtures and example maps are made rather than typed as bytes.
//
//   btm_maker IN.txt OUT.btm
//
// One statement a line; '#' starts a comment:
//   tile W H               tile size in pixels (required, first)
//   size W H               map size in cells (required, before rows)
//   tileset FILE           a tileset texture file name
//   anim MS FIRST LAST     an animated tile range of the last tileset
//   object ID X Y          a placed object, in cells
//   layer NAME             starts a tile layer ("-" for no name)
//   collision              starts the collision grid
//   row V V ...            the next row of the current layer (tile values) or
//                          of the collision grid (0 or 1); missing rows and
//                          cells stay 0
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "korvo/async.h"
#include "korvo/memory.h"
#include "korvo/utils.h"

namespace {

struct TilesetDesc {
    std::string name;
    std::vector<uint32_t> anims;  // duration, first, last
};

struct LayerDesc {
    std::string name;
    std::vector<uint16_t> tiles;
    uint32_t rows = 0;
};

[[noreturn]] void fail(int line, const std::string& message) {
    fprintf(stderr, "btm_maker: line %d: %s\n", line, message.c_str());
    exit(1);
}

void put16(std::string* out, uint16_t v) {
    out->push_back(char(v & 0xFF));
    out->push_back(char(v >> 8));
}
void put32(std::string* out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out->push_back(char((v >> (8 * i)) & 0xFF));
}
void put_str(std::string* out, const std::string& s) {
    put32(out, uint32_t(s.size()));
    *out += s;
}
void put_lz(std::string* out, const void* data, uint32_t length) {
    uint32_t size = 0;
    uint8_t* packed = LZ_COMPRESS(data, length, &size);
    put32(out, size);
    out->append(reinterpret_cast<const char*>(packed), size);
    MEM_FREE(packed);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: btm_maker IN.txt OUT.btm\n");
        return 1;
    }
    _async_init();
    FILE* in = fopen(argv[1], "r");
    if (!in) {
        fprintf(stderr, "btm_maker: cannot read %s\n", argv[1]);
        return 1;
    }
    uint32_t tw = 0, th = 0, w = 0, h = 0;
    std::vector<TilesetDesc> tilesets;
    std::vector<uint32_t> objects;
    std::vector<LayerDesc> layers;
    std::vector<uint8_t> solid;
    uint32_t solid_rows = 0;
    enum { kNone, kLayer, kCollision } target = kNone;
    char buf[4096];
    int line = 0;
    while (fgets(buf, sizeof(buf), in)) {
        ++line;
        if (char* hash = strchr(buf, '#')) *hash = 0;
        std::istringstream ss(buf);
        std::string word;
        if (!(ss >> word)) continue;
        if (word == "tile") {
            if (!(ss >> tw >> th) || !tw || !th || tw > 65535 || th > 65535)
                fail(line, "bad tile size");
        } else if (word == "size") {
            if (!(ss >> w >> h) || !w || !h) fail(line, "bad map size");
            solid.assign((uint64_t(w) * h + 7) / 8, 0);
        } else if (word == "tileset") {
            TilesetDesc t;
            if (!(ss >> t.name)) fail(line, "tileset needs a file name");
            tilesets.push_back(t);
        } else if (word == "anim") {
            uint32_t d, f, l;
            if (tilesets.empty() || !(ss >> d >> f >> l))
                fail(line, "anim needs MS FIRST LAST after a tileset");
            tilesets.back().anims.insert(tilesets.back().anims.end(), {d, f, l});
        } else if (word == "object") {
            uint32_t id, x, y;
            if (!(ss >> id >> x >> y)) fail(line, "object needs ID X Y");
            objects.insert(objects.end(), {id, x, y});
        } else if (word == "layer") {
            if (!w) fail(line, "size comes before layers");
            LayerDesc l;
            if (!(ss >> l.name)) fail(line, "layer needs a name");
            if (l.name == "-") l.name.clear();
            l.tiles.assign(uint64_t(w) * h, 0);
            layers.push_back(l);
            target = kLayer;
        } else if (word == "collision") {
            if (!w) fail(line, "size comes before the collision grid");
            target = kCollision;
        } else if (word == "row") {
            uint32_t* rows = target == kLayer ? &layers.back().rows : &solid_rows;
            if (target == kNone) fail(line, "row outside a layer or the collision grid");
            if (*rows >= h) fail(line, "too many rows");
            uint32_t v, x = 0;
            while (ss >> v) {
                if (x >= w) fail(line, "row too long");
                const uint64_t i = uint64_t(*rows) * w + x;
                if (target == kLayer) {
                    if (v > 65535) fail(line, "tile value above 65535");
                    layers.back().tiles[i] = uint16_t(v);
                } else if (v) {
                    solid[i / 8] |= uint8_t(0x80 >> (i % 8));
                }
                ++x;
            }
            ++*rows;
        } else {
            fail(line, "unknown statement " + word);
        }
    }
    fclose(in);
    if (!tw || !w) fail(line, "tile and size are required");

    std::string out = "BTM0";
    put16(&out, uint16_t(tw));
    put16(&out, uint16_t(th));
    put32(&out, w);
    put32(&out, h);
    put32(&out, uint32_t(tilesets.size()));
    for (const TilesetDesc& t : tilesets) {
        put_str(&out, t.name);
        put32(&out, uint32_t(t.anims.size() / 3));
        for (uint32_t v : t.anims) put32(&out, v);
    }
    put32(&out, uint32_t(objects.size() / 3));
    for (uint32_t v : objects) put32(&out, v);
    put32(&out, uint32_t(layers.size()));
    for (const LayerDesc& l : layers) {
        put_str(&out, l.name);
        std::string bytes;
        for (uint16_t t : l.tiles) put16(&bytes, t);
        put_lz(&out, bytes.data(), uint32_t(bytes.size()));
    }
    put_lz(&out, solid.data(), uint32_t(solid.size()));
    FILE* f = fopen(argv[2], "wb");
    if (!f || fwrite(out.data(), 1, out.size(), f) != out.size()) {
        fprintf(stderr, "btm_maker: cannot write %s\n", argv[2]);
        return 1;
    }
    fclose(f);
    return 0;
}
