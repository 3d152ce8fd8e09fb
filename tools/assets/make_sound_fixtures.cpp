// Writes the small Ogg Vorbis sine tones the sound tests play. Built with the
// project; run from the repository root:
//   build/test/tools/make_sound_fixtures tests/data/sound
#include <vorbis/vorbisenc.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

static void write_pages(ogg_stream_state* os, FILE* out, bool flush) {
    ogg_page page;
    while (flush ? ogg_stream_flush(os, &page) : ogg_stream_pageout(os, &page)) {
        fwrite(page.header, 1, page.header_len, out);
        fwrite(page.body, 1, page.body_len, out);
    }
}

// A sine of `hz` at half amplitude, `frames` long, in every channel.
static void write_tone(const std::string& path, int rate, int channels, double hz, long frames) {
    FILE* out = fopen(path.c_str(), "wb");
    if (!out) {
        perror(path.c_str());
        exit(1);
    }
    vorbis_info vi;
    vorbis_info_init(&vi);
    if (vorbis_encode_init_vbr(&vi, channels, rate, 0.3f) != 0) {
        fprintf(stderr, "encoder set-up failed\n");
        exit(1);
    }
    vorbis_comment vc;
    vorbis_comment_init(&vc);
    vorbis_dsp_state vd;
    vorbis_analysis_init(&vd, &vi);
    vorbis_block vb;
    vorbis_block_init(&vd, &vb);
    ogg_stream_state os;
    ogg_stream_init(&os, 1234);  // fixed serial: the output is reproducible

    ogg_packet id, comment, code;
    vorbis_analysis_headerout(&vd, &vc, &id, &comment, &code);
    ogg_stream_packetin(&os, &id);
    ogg_stream_packetin(&os, &comment);
    ogg_stream_packetin(&os, &code);
    write_pages(&os, out, true);

    const long chunk = 1024;
    for (long done = 0; done < frames;) {
        long n = frames - done < chunk ? frames - done : chunk;
        float** buf = vorbis_analysis_buffer(&vd, (int)n);
        for (long i = 0; i < n; ++i) {
            float v = (float)(0.5 * sin(2.0 * M_PI * hz * (double)(done + i) / rate));
            for (int c = 0; c < channels; ++c) buf[c][i] = v;
        }
        vorbis_analysis_wrote(&vd, (int)n);
        done += n;
        if (done == frames) vorbis_analysis_wrote(&vd, 0);
        while (vorbis_analysis_blockout(&vd, &vb) == 1) {
            vorbis_analysis(&vb, nullptr);
            vorbis_bitrate_addblock(&vb);
            ogg_packet op;
            while (vorbis_bitrate_flushpacket(&vd, &op)) {
                ogg_stream_packetin(&os, &op);
                write_pages(&os, out, false);
            }
        }
    }
    write_pages(&os, out, true);
    ogg_stream_clear(&os);
    vorbis_block_clear(&vb);
    vorbis_dsp_clear(&vd);
    vorbis_comment_clear(&vc);
    vorbis_info_clear(&vi);
    fclose(out);
}

int main(int argc, char** argv) {
    std::string dir = argc > 1 ? argv[1] : ".";
    // 0.3 s of 441 Hz (a period of exactly 50 frames) at 22050 Hz: shorter
    // than one stream buffer, so a loop point falls inside every buffer.
    write_tone(dir + "/tone441_mono.ogg", 22050, 1, 441.0, 6615);
    // 0.5 s of 882 Hz stereo at 44100 Hz: spans several stream buffers.
    write_tone(dir + "/tone882_stereo.ogg", 44100, 2, 882.0, 22050);
    return 0;
}
