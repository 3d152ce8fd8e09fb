// The tools' Ogg Vorbis writer. See ogg_writer.h.
#include "ogg_writer.h"

#include <vorbis/vorbisenc.h>

#include <cstdio>
#include <cstdlib>

namespace {

// Encodes the caller's samples into an Ogg Vorbis file. The three header packets go onto pages of
// their own first. Samples are then fed to the encoder at most kChunk frames at a time, each
// finished block is analysed and passed through the bit rate manager, and the packets are paged
// out as pages fill. With zero frames the loop never runs, so only the header pages are written.
constexpr long kChunk = 1024;  // frames handed to the encoder at once

// A flush pushes out a page even when it is not full; pageout returns only full pages.
void write_pages(ogg_stream_state* os, FILE* out, bool flush) {
    ogg_page page;
    while (flush ? ogg_stream_flush(os, &page) : ogg_stream_pageout(os, &page)) {
        fwrite(page.header, 1, page.header_len, out);
        fwrite(page.body, 1, page.body_len, out);
    }
}

}  // namespace

void ogg_write(const std::string& path, int rate, int channels, float quality, int serial,
               long frames, const std::function<float(int channel, long frame)>& sample) {
    FILE* out = fopen(path.c_str(), "wb");
    if (!out) {
        perror(path.c_str());
        exit(1);
    }
    vorbis_info vi;
    vorbis_info_init(&vi);
    if (vorbis_encode_init_vbr(&vi, channels, rate, quality) != 0) {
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
    ogg_stream_init(&os, serial);

    ogg_packet id, comment, code;
    vorbis_analysis_headerout(&vd, &vc, &id, &comment, &code);
    ogg_stream_packetin(&os, &id);
    ogg_stream_packetin(&os, &comment);
    ogg_stream_packetin(&os, &code);
    write_pages(&os, out, true);

    for (long done = 0; done < frames;) {
        // Example: 2500 frames go in as 1024, 1024, then 452.
        const long n = frames - done < kChunk ? frames - done : kChunk;
        float** buf = vorbis_analysis_buffer(&vd, (int)n);
        for (long i = 0; i < n; ++i)
            for (int c = 0; c < channels; ++c) buf[c][i] = sample(c, done + i);
        vorbis_analysis_wrote(&vd, (int)n);
        done += n;
        // Writing 0 frames marks the end of input, so blockout gives up the last blocks at once.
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
    // Writes the partial page left after the last packet.
    write_pages(&os, out, true);
    ogg_stream_clear(&os);
    vorbis_block_clear(&vb);
    vorbis_dsp_clear(&vd);
    vorbis_comment_clear(&vc);
    vorbis_info_clear(&vi);
    fclose(out);
}
