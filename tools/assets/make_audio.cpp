// make_audio: synthesises the game's sound effects (RIFF WAVE, 16-bit mono,
// 44100 Hz), its two ambient loops and its music (Ogg Vorbis, stereo).
//
//   make_audio DIR
//
// Every sound is made from sines, simple envelopes and filtered noise with a
// fixed random seed, so the files are the same on every run. Each effect is
// normalised to the same peak, below full scale, so that several playing at
// once through the mixer stay clean. The loops ("GravityField.wav",
// "TimeWarp.wav", "FieldHum.wav" and "music.ogg") hold a whole number of
// periods of every partial and have their note tails wrapped to the start,
// so they repeat without a seam.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "ogg_writer.h"

namespace {

constexpr int kRate = 44100;
constexpr double kTau = 6.283185307179586;
constexpr double kPeak = 0.5;  // effect peak, -6 dBFS

using Buf = std::vector<double>;

uint32_t rng_state = 12345;
double noise() {
    rng_state = rng_state * 1664525u + 1013904223u;
    return (double)(rng_state >> 8) / 8388608.0 - 1.0;
}

size_t frames(double seconds) { return (size_t)std::lround(seconds * kRate); }

// Adds a note: sine glide from f0 to f1 (exponential), attack a seconds,
// exponential decay with time constant d, starting at t0.
void tone(Buf& b, double t0, double len, double f0, double f1, double amp, double a, double d,
          double partial2 = 0.0) {
    const size_t start = frames(t0), n = frames(len);
    if (b.size() < start + n) b.resize(start + n, 0.0);
    double phase = 0, phase2 = 0;
    for (size_t i = 0; i < n; ++i) {
        const double t = (double)i / kRate;
        const double f = f0 * std::pow(f1 / f0, t / len);
        phase += kTau * f / kRate;
        phase2 += kTau * f * 2.76 / kRate;
        double env = (t < a ? t / a : std::exp(-(t - a) / d));
        env *= std::min(1.0, (len - t) * 200.0);  // no click at the cut
        b[start + i] += amp * env * (std::sin(phase) + partial2 * std::sin(phase2));
    }
}

// Band-limited noise burst: one-pole low pass from cut0 to cut1 Hz.
void whoosh(Buf& b, double t0, double len, double cut0, double cut1, double amp, double a,
            double d) {
    const size_t start = frames(t0), n = frames(len);
    if (b.size() < start + n) b.resize(start + n, 0.0);
    double lp = 0, lp2 = 0;
    for (size_t i = 0; i < n; ++i) {
        const double t = (double)i / kRate;
        const double cut = cut0 * std::pow(cut1 / cut0, t / len);
        const double k = 1.0 - std::exp(-kTau * cut / kRate);
        lp += k * (noise() - lp);
        lp2 += k * (lp - lp2);
        double env = (t < a ? t / a : std::exp(-(t - a) / d));
        env *= std::min(1.0, (len - t) * 200.0);
        b[start + i] += amp * env * lp2 * 3.0;
    }
}

void normalise(Buf& b, double peak) {
    double m = 1e-9;
    for (double v : b) m = std::max(m, std::fabs(v));
    for (double& v : b) v *= peak / m;
}

void put16(FILE* f, uint16_t v) { fputc(v & 0xFF, f), fputc(v >> 8, f); }
void put32(FILE* f, uint32_t v) { put16(f, (uint16_t)(v & 0xFFFF)), put16(f, (uint16_t)(v >> 16)); }

void write_wav(const std::string& path, const Buf& b) {
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) {
        perror(path.c_str());
        exit(1);
    }
    const uint32_t bytes = (uint32_t)b.size() * 2;
    fwrite("RIFF", 1, 4, f);
    put32(f, 36 + bytes);
    fwrite("WAVEfmt ", 1, 8, f);
    put32(f, 16);
    put16(f, 1);  // PCM
    put16(f, 1);  // mono
    put32(f, kRate);
    put32(f, kRate * 2);
    put16(f, 2);
    put16(f, 16);
    fwrite("data", 1, 4, f);
    put32(f, bytes);
    for (double v : b) put16(f, (uint16_t)(int16_t)std::lround(std::clamp(v, -1.0, 1.0) * 32767));
    fclose(f);
}

void effect(const std::string& dir, const char* name, Buf b) {
    normalise(b, kPeak);
    write_wav(dir + "/" + name, b);
}

// ---- loops ----

// GravityField: a deep drone that swells twice per loop (4 s).
Buf gravity_loop() {
    const double len = 4.0;
    Buf b(frames(len));
    for (size_t i = 0; i < b.size(); ++i) {
        const double t = (double)i / kRate;
        const double lfo = 0.6 + 0.4 * std::sin(kTau * 0.5 * t);
        b[i] = lfo * (0.6 * std::sin(kTau * 55 * t) + 0.3 * std::sin(kTau * 82.5 * t) +
                      0.12 * std::sin(kTau * 110.25 * t) * (0.5 + 0.5 * std::sin(kTau * 0.25 * t)));
    }
    normalise(b, 0.45);
    return b;
}

// TimeWarp: a shimmering beat of close tones with soft ticks, four per second (2 s).
Buf time_loop() {
    const double len = 2.0;
    Buf b(frames(len));
    for (size_t i = 0; i < b.size(); ++i) {
        const double t = (double)i / kRate;
        b[i] = 0.25 * std::sin(kTau * 440 * t) + 0.25 * std::sin(kTau * 443 * t) +
               0.12 * std::sin(kTau * 660 * t) * (0.5 + 0.5 * std::sin(kTau * 1.5 * t));
        const double tick_t = std::fmod(t, 0.25);
        b[i] += 0.35 * std::exp(-tick_t * 120) * std::sin(kTau * 2200 * t);
    }
    normalise(b, 0.4);
    return b;
}

// FieldHum: the player's force field, a soft hum with a slow tremolo (1 s).
Buf field_loop() {
    const double len = 1.0;
    Buf b(frames(len));
    for (size_t i = 0; i < b.size(); ++i) {
        const double t = (double)i / kRate;
        const double trem = 0.75 + 0.25 * std::sin(kTau * 4 * t);
        b[i] = trem * (0.5 * std::sin(kTau * 110 * t) + 0.3 * std::sin(kTau * 165 * t) +
                       0.15 * std::sin(kTau * 220 * t + std::sin(kTau * 2 * t)));
    }
    normalise(b, 0.35);
    return b;
}

// ---- music ----

double midi_hz(int note) { return 440.0 * std::pow(2.0, (note - 69) / 12.0); }

// Adds a note into a circular stereo buffer so that tails wrap to the start.
void ring_note(std::vector<double>& l, std::vector<double>& r, size_t start, double len_s,
               double hz, double amp, double attack, double decay, double pan, double bell) {
    const size_t n = frames(len_s), total = l.size();
    double ph = 0, ph2 = 0;
    for (size_t i = 0; i < n; ++i) {
        const double t = (double)i / kRate;
        ph += kTau * hz / kRate;
        ph2 += kTau * hz * 3.0 / kRate;
        double env = t < attack ? t / attack : std::exp(-(t - attack) / decay);
        env *= std::min(1.0, (len_s - t) * 50.0);
        const double v = amp * env * (std::sin(ph) + bell * std::sin(ph2) * std::exp(-t * 6));
        const size_t k = (start + i) % total;
        l[k] += v * (1.0 - pan);
        r[k] += v * (1.0 + pan);
    }
}

void write_ogg(const std::string& path, const std::vector<double>& l,
               const std::vector<double>& r) {
    ogg_write(path, kRate, 2, 0.2f, 4321, (long)l.size(),
              [&](int c, long i) { return (float)(c == 0 ? l[(size_t)i] : r[(size_t)i]); });
}

// A calm loop: four chords of eight beats each under a slow bell arpeggio.
// 64 eighth notes of 20480 frames: 1310720 frames, a whole number of the
// stream's 8192-frame buffers, so no silence pads the loop point.
void music(const std::string& path) {
    const size_t eighth = 20480, total = eighth * 64;
    std::vector<double> l(total, 0.0), r(total, 0.0);
    const double eighth_s = (double)eighth / kRate;
    // A minor, F major, C major, G major (MIDI notes of the pad).
    const int chords[4][3] = {{57, 60, 64}, {53, 57, 60}, {48, 55, 64}, {55, 59, 62}};
    const int arp[8] = {0, 1, 2, 1, 2, 3, 2, 1};
    for (int c = 0; c < 4; ++c) {
        const size_t at = (size_t)c * 16 * eighth;
        for (int v = 0; v < 3; ++v)
            ring_note(l, r, at, eighth_s * 18, midi_hz(chords[c][v]), 0.07, 1.2, 3.0, (v - 1) * 0.4,
                      0.0);
        ring_note(l, r, at, eighth_s * 16, midi_hz(chords[c][0] - 12), 0.08, 0.4, 2.5, 0, 0);
        for (int e = 0; e < 16; ++e) {
            const int step = arp[e % 8];
            const int note = step < 3 ? chords[c][step] + 12 : chords[c][0] + 24;
            if (e % 4 == 3 && c % 2 == 1) continue;  // breathe
            ring_note(l, r, at + (size_t)e * eighth, eighth_s * 4, midi_hz(note), 0.05, 0.005, 0.5,
                      ((e % 3) - 1) * 0.5, 0.3);
        }
    }
    double m = 1e-9;
    for (size_t i = 0; i < total; ++i) m = std::max({m, std::fabs(l[i]), std::fabs(r[i])});
    for (size_t i = 0; i < total; ++i) l[i] *= 0.6 / m, r[i] *= 0.6 / m;
    write_ogg(path, l, r);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: make_audio DIR\n");
        return 2;
    }
    const std::string d = argv[1];
    Buf b;
    // Balls appear: a soft rising chime.
    tone(b, 0, 0.35, 620, 880, 1.0, 0.004, 0.09, 0.25);
    tone(b, 0.0, 0.35, 930, 1320, 0.4, 0.004, 0.07);
    effect(d, "spawn.wav", b), b.clear();
    tone(b, 0, 0.3, 520, 700, 1.0, 0.01, 0.07, 0.2);
    effect(d, "spawn_soft.wav", b), b.clear();
    // Two singles merge: a bubbly bloop.
    tone(b, 0, 0.14, 280, 820, 1.0, 0.003, 0.04);
    whoosh(b, 0, 0.05, 3000, 1500, 0.25, 0.001, 0.01);
    effect(d, "merge.wav", b), b.clear();
    // A triple forms and fades: a quick rising arpeggio.
    tone(b, 0.00, 0.30, 523, 530, 1.0, 0.003, 0.08, 0.3);
    tone(b, 0.05, 0.30, 659, 665, 0.9, 0.003, 0.08, 0.3);
    tone(b, 0.10, 0.45, 784, 790, 0.9, 0.003, 0.12, 0.3);
    tone(b, 0.15, 0.55, 1046, 1050, 0.6, 0.003, 0.15, 0.2);
    effect(d, "triple.wav", b), b.clear();
    // Bursts: a pop and a spray.
    tone(b, 0, 0.2, 900, 250, 1.0, 0.002, 0.05);
    whoosh(b, 0, 0.35, 6000, 800, 0.8, 0.002, 0.08);
    effect(d, "burst.wav", b), b.clear();
    tone(b, 0, 0.3, 700, 160, 1.0, 0.002, 0.08);
    whoosh(b, 0, 0.6, 7000, 500, 1.0, 0.002, 0.15);
    tone(b, 0.08, 0.25, 1200, 400, 0.4, 0.002, 0.05);
    effect(d, "burst_big.wav", b), b.clear();
    // Bounces.
    tone(b, 0, 0.08, 320, 200, 1.0, 0.002, 0.02);
    effect(d, "bump.wav", b), b.clear();
    tone(b, 0, 0.12, 160, 90, 1.0, 0.002, 0.035);
    effect(d, "bump_low.wav", b), b.clear();
    tone(b, 0, 0.06, 2400, 2300, 1.0, 0.001, 0.01);
    tone(b, 0.0, 0.08, 1200, 1150, 0.5, 0.001, 0.015);
    effect(d, "tick.wav", b), b.clear();
    // Specials grow, shrink, vanish, explode; something joins a black gravity ball.
    tone(b, 0, 0.4, 220, 440, 1.0, 0.02, 0.15, 0.2);
    tone(b, 0, 0.4, 330, 660, 0.5, 0.02, 0.15);
    effect(d, "grow.wav", b), b.clear();
    tone(b, 0, 0.4, 440, 220, 1.0, 0.02, 0.15, 0.2);
    tone(b, 0, 0.4, 660, 330, 0.5, 0.02, 0.15);
    effect(d, "shrink.wav", b), b.clear();
    whoosh(b, 0, 0.45, 400, 4000, 1.0, 0.2, 0.08);
    tone(b, 0.15, 0.3, 700, 1400, 0.4, 0.01, 0.08);
    effect(d, "vanish.wav", b), b.clear();
    tone(b, 0, 0.9, 90, 38, 1.0, 0.005, 0.3);
    whoosh(b, 0, 0.9, 1500, 200, 0.9, 0.003, 0.25);
    tone(b, 0.05, 0.6, 500, 200, 0.3, 0.003, 0.15);
    effect(d, "grav_explode.wav", b), b.clear();
    for (int i = 0; i < 6; ++i) tone(b, i * 0.045, 0.06, 2400, 2300, 0.5, 0.001, 0.012);
    tone(b, 0.25, 0.8, 1318, 1318, 0.8, 0.003, 0.25, 0.4);
    tone(b, 0.25, 0.8, 1975, 1975, 0.4, 0.003, 0.2);
    whoosh(b, 0, 0.5, 5000, 900, 0.6, 0.002, 0.12);
    effect(d, "time_explode.wav", b), b.clear();
    tone(b, 0, 0.25, 140, 90, 1.0, 0.003, 0.06);
    tone(b, 0.02, 0.2, 600, 300, 0.3, 0.003, 0.05);
    effect(d, "join.wav", b), b.clear();
    // Winning and losing.
    {
        const double notes[] = {523.25, 659.25, 783.99, 1046.5, 1318.5};
        for (int i = 0; i < 5; ++i)
            tone(b, i * 0.09, 1.2, notes[i], notes[i], 0.8, 0.004, 0.35, 0.35);
        effect(d, "win.wav", b), b.clear();
    }
    tone(b, 0, 0.7, 392, 380, 0.8, 0.02, 0.2, 0.2);
    tone(b, 0.22, 0.9, 311, 300, 0.8, 0.02, 0.3, 0.2);
    effect(d, "lose.wav", b), b.clear();
    tone(b, 0, 0.3, 500, 180, 0.6, 0.01, 0.08);
    whoosh(b, 0, 0.3, 2000, 300, 0.6, 0.01, 0.08);
    effect(d, "pop_out.wav", b), b.clear();
    // Interface click.
    tone(b, 0, 0.07, 1500, 1100, 1.0, 0.001, 0.015);
    effect(d, "click.wav", b), b.clear();

    write_wav(d + "/GravityField.wav", gravity_loop());
    write_wav(d + "/TimeWarp.wav", time_loop());
    write_wav(d + "/FieldHum.wav", field_loop());
    music(d + "/music.ogg");
    return 0;
}
