// Fonts and sprite sheets, each beside a reference measured in the same run:
// loading a font against reading its file's bytes, loading a sheet description
// against parsing the same MML text, and glyphs queued by font_draw and
// sprites queued by spr_draw_h against bare video_draw_rect calls.
//
// Opens a window: run under xvfb-run when there is no display.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "korvo/async.h"
#include "korvo/files.h"
#include "korvo/font.h"
#include "korvo/image.h"
#include "korvo/log.h"
#include "korvo/memory.h"
#include "korvo/mml.h"
#include "korvo/sprsheet.h"
#include "korvo/sys_gfx_sdl.h"

namespace {

std::string folder;  // fixtures, made in main
std::string font_path, sheet_path;
constexpr uint32_t glyph_count = 330;  // about the baker's default set
constexpr uint32_t sheet_entries = 200;
constexpr uint32_t per_iteration = 64;
constexpr uint32_t flush_at = 1 << 16;  // queued rectangles before a present

void put16(FILE* f, int v) {
    fputc(v & 0xFF, f);
    fputc((v >> 8) & 0xFF, f);
}

void make_fixtures() {
    char tmpl[] = "/tmp/content_bench_XXXXXX";
    folder = std::string(mkdtemp(tmpl)) + "/";
    std::vector<Color> px(256 * 256, 0xFFFFFFFFu);
    image_write_png((folder + "tex.png").c_str(), 256, 256, px.data());

    // Codes 32.. in 16 x 16 cells, shuffled by a stride so the loader sorts.
    font_path = folder + "bench.bft";
    FILE* f = fopen(font_path.c_str(), "wb");
    fwrite("FONT", 1, 4, f);
    put16(f, 19);
    put16(f, 7);
    fwrite("tex.png", 1, 7, f);
    put16(f, glyph_count);
    for (uint32_t i = 0; i < glyph_count; ++i) {
        const uint32_t k = (i * 7) % glyph_count;
        for (int v : {(int)(32 + k), (int)(k % 16 * 16), (int)(k / 16 * 12), 9, 11, 1, 4, 10})
            put16(f, v);
    }
    fclose(f);

    sheet_path = folder + "sheet.mml";
    std::string text = "(sprsheet _ (prefix \"" + folder + "\") (scale 1)\n";
    for (uint32_t i = 0; i < sheet_entries; ++i) {
        const uint32_t x = i % 16 * 16, y = i / 16 % 16 * 16;
        char line[160];
        if (i % 4 == 3)
            snprintf(line, sizeof line,
                     "  (anim a%u (tex tex.png) (src \"%u,%u,%u,%u\") (frames 4) (offset 16,0))\n",
                     i, x, y, x + 16, y + 16);
        else
            snprintf(line, sizeof line,
                     "  (img s%u (tex tex.png) (src \"%u,%u,%u,%u\") (cntr \"%u,%u\"))\n", i, x, y,
                     x + 16, y + 16, x + 4, y + 4);
        text += line;
    }
    text += ")\n";
    txtfile_write(sheet_path.c_str(), text.c_str());
}

// Presents (untimed) once enough rectangles are queued. Everything is queued
// off screen, so a present costs the submission, not the filling.
void flush(benchmark::State& state, uint64_t* queued) {
    if (*queued < flush_at) return;
    state.PauseTiming();
    video_present();
    *queued = 0;
    state.ResumeTiming();
}

void BM_FontLoad(benchmark::State& state) {
    // A resident reference keeps the texture loaded: this measures the file.
    const TexHandle keep = tex_load((folder + "tex.png").c_str());
    for (auto _ : state) {
        FontHandle h = font_load_exp(font_path.c_str(), 1.0f, folder.c_str());
        font_free(h);
    }
    tex_free(keep);
}
BENCHMARK(BM_FontLoad)->Unit(benchmark::kMicrosecond);

void BM_FontFileReadReference(benchmark::State& state) {
    for (auto _ : state) {
        FileHandle f = file_open(font_path.c_str());
        std::vector<char> bytes((size_t)file_size(f));
        file_read(f, bytes.data(), bytes.size());
        file_close(f);
        benchmark::DoNotOptimize(bytes.data());
    }
}
BENCHMARK(BM_FontFileReadReference)->Unit(benchmark::kMicrosecond);

void BM_SheetLoad(benchmark::State& state) {
    for (auto _ : state) {
        sprsheet_init(sheet_path.c_str());
        sprsheet_close();
    }
}
BENCHMARK(BM_SheetLoad)->Unit(benchmark::kMicrosecond);

void BM_SheetMmlParseReference(benchmark::State& state) {
    for (auto _ : state) {
        char* text = txtfile_read(sheet_path.c_str());
        MMLObject mml;
        mml_deserialize(&mml, text);
        MEM_FREE(text);
        mml_free(&mml);
    }
}
BENCHMARK(BM_SheetMmlParseReference)->Unit(benchmark::kMicrosecond);

void BM_FontDraw(benchmark::State& state) {
    FontHandle h = font_load_exp(font_path.c_str(), 1.0f, folder.c_str());
    const std::string text(per_iteration, 'x');  // no spaces: one rectangle each
    const Vector2 at{-1000, -100};               // off screen: presents stay cheap
    uint64_t queued = 0;
    for (auto _ : state) {
        font_draw(h, text.c_str(), 0, &at, 0xFFFFFFFFu);
        queued += per_iteration;
        flush(state, &queued);
    }
    state.SetItemsProcessed((int64_t)state.iterations() * per_iteration);
    video_present();
    font_free(h);
}
BENCHMARK(BM_FontDraw);

void BM_SprDrawH(benchmark::State& state) {
    sprsheet_init(sheet_path.c_str());
    const SprHandle h = sprsheet_get_handle("s0");
    const RectF dest{-100, -100, 0, 0};
    uint64_t queued = 0;
    for (auto _ : state) {
        for (uint32_t i = 0; i < per_iteration; ++i) spr_draw_h(h, 0, &dest, 0xFFFFFFFFu);
        queued += per_iteration;
        flush(state, &queued);
    }
    state.SetItemsProcessed((int64_t)state.iterations() * per_iteration);
    video_present();
    sprsheet_close();
}
BENCHMARK(BM_SprDrawH);

void BM_VideoDrawRectReference(benchmark::State& state) {
    const TexHandle tex = tex_load((folder + "tex.png").c_str());
    const RectF src{0, 0, 16, 16}, dest{-100, -100, -84, -84};
    uint64_t queued = 0;
    for (auto _ : state) {
        for (uint32_t i = 0; i < per_iteration; ++i)
            video_draw_rect(tex, 0, &src, &dest, 0xFFFFFFFFu);
        queued += per_iteration;
        flush(state, &queued);
    }
    state.SetItemsProcessed((int64_t)state.iterations() * per_iteration);
    video_present();
    tex_free(tex);
}
BENCHMARK(BM_VideoDrawRectReference);

}  // namespace

int main(int argc, char** argv) {
    _async_init();
    log_set_level(1);
    benchmark::Initialize(&argc, argv);
    make_fixtures();
    video_init_exr(256, 256, 256, 256, "content bench", false);
    benchmark::RunSpecifiedBenchmarks();
    video_close();
    benchmark::Shutdown();
    for (const char* name : {"tex.png", "bench.bft", "sheet.mml"}) remove((folder + name).c_str());
    rmdir(folder.c_str());
    return 0;
}
