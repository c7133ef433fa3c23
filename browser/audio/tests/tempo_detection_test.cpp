// The detected tempo on generated sounds: one-shots have no beat, loops get the exact tempo
// their length implies, and anything that is not whole beats keeps the tempo that is heard.
// The drums are synthesised here from patterns of sixteenths (or of triplet eighths for a
// shuffle); every hit varies a little in level, as played drums do.
#include "TempoDetection.h"

#include "player_fixtures.h"

#include <gtest/gtest.h>

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kRate = 44100;

// A drum pattern of one bar: each line has one character per step, 'x' a hit, 'o' a softer
// one. Sixteen steps make sixteenths; twelve make triplet eighths (a shuffle).
struct Pattern {
    const char *name;
    const char *kick;
    const char *snare;
    const char *hat;
};

const Pattern kRock{"rock", "x.......x.......", "....x.......x...", "x.x.x.x.x.x.x.x."};
const Pattern kFunk{"funk", "x..x..x...x.....", "....x.......x...", "x.x.x.x.x.x.x.xx"};
const Pattern kHalfTime{"half-time", "x.........x.....", "........x.......", "x.x.x.x.x.x.x.x."};
const Pattern kShuffle{"shuffle", "x.....x..x..", "...x.....x..", "x.xx.xx.xx.x"};
// Dotted-eighth kicks repeat every three sixteenths: heard alone they make a 4:3 tempo.
const Pattern kDotted{"dotted", "x..x..x..x..x...", "....x.......x...", "x...x...x...x..."};
// Every third eighth accented: a 3:2 pull.
const Pattern kThrees{"threes", "x.....x.....x...", "....x.......x...", "x.o.o.x.o.o.x.o."};
const Pattern kBreak{"break", "x.x.......xx....", "....x..x.x..x...", "xxxxxxxxxxxxxxxx"};
const Pattern kHouse{"house", "x...x...x...x...", "....x.......x...", "..x...x...x...x."};
// A swung jazz ride (on the beats and the last triplet of 2 and 4), a feathered kick, the
// snare comping softly.
const Pattern kJazz{"jazz", "x.....o.....", ".....o....o.", "x..x.xx..x.x"};

class Synth {
public:
    explicit Synth(uint32_t seed) : rng_(seed) {}

    double noise() { return uniform_(rng_); }

    // Mixes a voice of `seconds` into out at `at` (in frames, may be negative: cut).
    template <class Voice>
    void add(std::vector<float> &out, int64_t at, double seconds, Voice voice) {
        const int64_t len = int64_t(seconds * kRate);
        for (int64_t i = std::max<int64_t>(0, -at); i < len && at + i < int64_t(out.size()); ++i)
            out[size_t(at + i)] += float(voice(double(i) / kRate));
    }
    void kick(std::vector<float> &out, int64_t at, double gain) {
        add(out, at, 0.3, [gain](double t) {
            return gain * 0.7 * std::exp(-t * 14.0) * std::sin(2 * M_PI * (48.0 * t + 90.0 * (1 - std::exp(-t * 35.0)) / 35.0));
        });
    }
    void snare(std::vector<float> &out, int64_t at, double gain) {
        add(out, at, 0.22, [this, gain](double t) {
            return gain * 0.45 * std::exp(-t * 22.0) * (0.65 * noise() + 0.35 * std::sin(2 * M_PI * 185.0 * t));
        });
    }
    void hat(std::vector<float> &out, int64_t at, double gain) {
        double last = 0.0;
        add(out, at, 0.05, [this, gain, &last](double t) {
            const double n = noise(), hp = n - last;
            last = n;
            return gain * 0.16 * std::exp(-t * 90.0) * hp;
        });
    }

private:
    std::mt19937 rng_;
    std::uniform_real_distribution<double> uniform_{-1.0, 1.0};
};

// `beats` beats (a fraction ends mid-beat) of a pattern at bpm, starting `lead` seconds in;
// `tail` seconds more let the last hits ring on.
// `jitter` moves every hit after the first by up to that many seconds either way, as a
// drummer's hands do.
std::vector<float> drums(const Pattern &p, double bpm, double beats, uint32_t seed, double lead = 0.0, double tail = 0.0,
                         double jitter = 0.0) {
    Synth s(seed);
    const double seconds = lead + beats * 60.0 / bpm;
    std::vector<float> out(size_t(std::llround(seconds * kRate)) + size_t(std::llround(tail * kRate)), 0.0f);
    const int steps = int(std::string(p.kick).size());
    const double step = 4.0 * 60.0 / bpm / steps * kRate;
    std::uniform_real_distribution<double> accent(0.8, 1.0);
    std::mt19937 rng(seed * 7 + 1), timing(seed * 13 + 5);
    std::uniform_real_distribution<double> hands(-1.0, 1.0);
    const int64_t stepsInFile = int64_t(std::ceil(beats * steps / 4.0));
    for (int64_t k = 0; k < stepsInFile; ++k) {
        const double late = k > 0 && jitter > 0.0 ? jitter * hands(timing) : 0.0;
        const int64_t at = int64_t(std::llround((lead + late) * kRate + double(k) * step));
        const int i = int(k % steps);
        auto gain = [&](char c) { return (c == 'o' ? 0.45 : 1.0) * accent(rng); };
        if (p.kick[i] != '.') s.kick(out, at, gain(p.kick[i]));
        if (p.snare[i] != '.') s.snare(out, at, gain(p.snare[i]));
        if (p.hat[i] != '.') s.hat(out, at, gain(p.hat[i]));
    }
    // Nothing starts after the end of the beats: a tail only rings.
    return out;
}

// A bass line: a low-passed sawtooth per note, `perBeat` notes to the beat, each held for most
// of its step with a short attack, `beats` beats long (whole beats: a loop).
std::vector<float> bass(double bpm, int beats, int perBeat, const std::vector<double> &notes) {
    const double step = 60.0 / bpm / perBeat;
    std::vector<float> out(size_t(std::llround(beats * 60.0 / bpm * kRate)), 0.0f);
    for (int k = 0; k < beats * perBeat; ++k) {
        const double hz = notes[size_t(k) % notes.size()];
        const int64_t at = int64_t(std::llround(k * step * kRate)), len = int64_t(0.9 * step * kRate);
        double phase = 0.0, lp = 0.0;
        for (int64_t i = 0; i < len && at + i < int64_t(out.size()); ++i) {
            const double t = double(i) / kRate;
            phase = std::fmod(phase + hz / kRate, 1.0);
            lp += 0.08 * (2.0 * phase - 1.0 - lp);
            const double env = std::min(1.0, t / 0.005) * std::min(1.0, double(len - i) / (0.01 * kRate)) * (0.55 + 0.45 * std::exp(-t * 8.0));
            out[size_t(at + i)] += float(0.6 * env * lp);
        }
    }
    return out;
}

TempoEstimate detect(const std::vector<float> &x) { return detectTempoOfSamples(x.data(), x.size(), kRate); }

std::string describe(const TempoEstimate &t) {
    return std::to_string(t.bpm) + " BPM, " + std::to_string(t.beats) + " beats" + (t.loop ? ", loop" : "");
}

}  // namespace

TEST(TempoDetection, LoopsOfWholeBarsGetTheirExactTempo) {
    struct Loop {
        const Pattern *pattern;
        double bpm;
        int bars;
        double jitter = 0.0;
    };
    const Loop loops[] = {
        {&kRock, 70.0, 2},      {&kRock, 72.5, 1},     {&kFunk, 84.0, 4},      {&kRock, 90.1, 1},
        {&kShuffle, 96.0, 2},   {&kHalfTime, 100.0, 4}, {&kDotted, 108.0, 2},  {&kThrees, 115.0, 4},
        {&kFunk, 120.0, 2},     {&kHalfTime, 126.0, 8}, {&kHouse, 128.0, 16},  {&kShuffle, 132.0, 1},
        {&kDotted, 140.0, 4},   {&kBreak, 140.0, 1},    {&kThrees, 150.0, 2},  {&kRock, 160.0, 8},
        {&kFunk, 174.0, 4},     {&kBreak, 178.0, 2},    {&kShuffle, 84.0, 4},  {&kHouse, 124.0, 1},
        // Played by hand: every hit up to 6 ms early or late.
        {&kRock, 98.0, 2, 0.006}, {&kFunk, 112.0, 4, 0.006}, {&kShuffle, 126.0, 2, 0.006}, {&kHouse, 122.0, 8, 0.006},
        {&kJazz, 100.0, 4, 0.006}, {&kJazz, 150.0, 4, 0.004}, {&kJazz, 126.0, 2},
    };
    uint32_t seed = 1;
    for (const Loop &l : loops) {
        const std::vector<float> x = drums(*l.pattern, l.bpm, 4.0 * l.bars, seed++, 0.0, 0.0, l.jitter);
        const TempoEstimate t = detect(x);
        const double exact = 4.0 * l.bars * 60.0 * kRate / double(x.size());
        EXPECT_NEAR(t.bpm, exact, 1e-6) << l.pattern->name << " at " << l.bpm << ", " << l.bars << " bars: " << describe(t);
        EXPECT_TRUE(t.loop) << l.pattern->name << " at " << l.bpm << ", " << l.bars << " bars: " << describe(t);
        EXPECT_EQ(t.beats, 4 * l.bars) << l.pattern->name << " at " << l.bpm;
    }
}

TEST(TempoDetection, BassLoopsGetTheirExactTempo) {
    // Low notes are heard later after their start than drums, and the lower the later: the
    // grid must still be found whole.
    struct Line {
        double bpm;
        int beats, perBeat;
        std::vector<double> notes;
    };
    const Line lines[] = {
        {90.1, 4, 1, {41.2, 41.2, 49.0, 55.0}},
        {100.0, 4, 1, {41.2, 41.2, 49.0, 55.0}},
        {120.0, 8, 1, {55.0, 55.0, 65.4, 73.4, 82.4, 73.4, 65.4, 49.0}},
        {126.0, 8, 2, {55.0, 110.0, 55.0, 82.4, 55.0, 98.0, 65.4, 73.4}},
    };
    for (const Line &l : lines) {
        const std::vector<float> x = bass(l.bpm, l.beats, l.perBeat, l.notes);
        const TempoEstimate t = detect(x);
        EXPECT_NEAR(t.bpm, l.beats * 60.0 * kRate / double(x.size()), 1e-6) << l.bpm << ": " << describe(t);
        EXPECT_TRUE(t.loop) << l.bpm << ": " << describe(t);
    }
}

TEST(TempoDetection, TakesTailsAndIntrosKeepTheHeardTempo) {
    struct Take {
        const char *what;
        const Pattern *pattern;
        double bpm;
        double beats;
        double lead = 0.0;
        double tail = 0.0;
    };
    const Take takes[] = {
        // Takes of 3 to 12 bars that stop mid-bar (and mid-beat).
        {"take", &kRock, 140.0, 4 * 7.7},
        {"take", &kFunk, 96.0, 4 * 3.3 + 0.4},
        {"take", &kShuffle, 110.0, 4 * 5.6 + 0.3},
        {"take", &kDotted, 123.0, 4 * 11.4 + 0.7},
        {"take", &kHalfTime, 118.0, 4 * 9.2 + 0.45},
        {"take", &kBreak, 170.0, 4 * 6.5 + 0.6},
        {"take", &kThrees, 77.0, 4 * 4.1 + 0.2},
        // Whole bars exported with a ringing tail: no longer whole beats.
        {"tail", &kRock, 120.0, 4, 0.0, 0.06},
        {"tail", &kFunk, 90.0, 8, 0.0, 0.06},
        {"tail", &kHouse, 128.0, 16, 0.0, 0.15},
        // Whole bars after a lead-in that is not.
        {"lead-in", &kRock, 123.0, 4 * 14, 0.37},
    };
    uint32_t seed = 40;
    for (const Take &k : takes) {
        const std::vector<float> x = drums(*k.pattern, k.bpm, k.beats, seed++, k.lead, k.tail);
        const TempoEstimate t = detect(x);
        EXPECT_NEAR(t.bpm, k.bpm, 1.0) << k.what << " " << k.pattern->name << " at " << k.bpm << ": " << describe(t);
        EXPECT_FALSE(t.loop) << k.what << " " << k.pattern->name << " at " << k.bpm << ": " << describe(t);
    }
}

TEST(TempoDetection, AQuietIntroDoesNotMakeALoop) {
    // 30.7 s at 123: a quiet hat-only intro of 2.3 s, then the full kit.
    std::vector<float> intro = drums(Pattern{"intro", "................", "................", "x.x.x.x.x.x.x.x."}, 123.0, 4.0, 3);
    for (float &v : intro) v *= 0.05f;
    std::vector<float> x = drums(kRock, 123.0, (30.7 - 0.0) * 123.0 / 60.0, 4);
    for (size_t i = 0; i < intro.size() && i < x.size(); ++i) x[i] = intro[i];
    const TempoEstimate t = detect(x);
    EXPECT_NEAR(t.bpm, 123.0, 1.0) << describe(t);
    EXPECT_FALSE(t.loop) << describe(t);
}

namespace {

// One-shots: every kind a sample library holds besides loops.
std::vector<float> oneShot(const std::string &kind, uint32_t seed) {
    Synth s(seed);
    auto sized = [](double seconds) { return std::vector<float>(size_t(seconds * kRate), 0.0f); };
    std::vector<float> out;
    if (kind == "kick") {
        out = sized(0.3);
        s.kick(out, 0, 1.0);
    } else if (kind == "kick with silence") {
        out = sized(2.5);
        s.kick(out, 0, 1.0);
    } else if (kind == "snare") {
        out = sized(0.4);
        s.snare(out, 0, 1.0);
    } else if (kind == "clap") {
        // Three quick bursts and a tail, as a clap is.
        out = sized(0.5);
        for (int b = 0; b < 4; ++b)
            s.add(out, int64_t(b * 0.011 * kRate), b < 3 ? 0.012 : 0.3,
                  [&s, b](double t) { return 0.5 * s.noise() * std::exp(-t * (b < 3 ? 200.0 : 12.0)); });
    } else if (kind == "808") {
        out = sized(1.6);
        s.add(out, 0, 1.6, [](double t) { return 0.8 * std::exp(-t * 2.2) * std::sin(2 * M_PI * (45.0 * t + 30.0 * (1 - std::exp(-t * 20.0)) / 20.0)); });
    } else if (kind == "tom") {
        out = sized(0.7);
        s.add(out, 0, 0.7, [](double t) { return 0.7 * std::exp(-t * 7.0) * std::sin(2 * M_PI * (110.0 * t + 40.0 * (1 - std::exp(-t * 15.0)) / 15.0)); });
    } else if (kind == "crash" || kind == "long crash") {
        const double len = kind == "crash" ? 3.0 : 12.0;
        out = sized(len);
        double last = 0.0;
        s.add(out, 0, len, [&s, &last, len](double t) {
            const double n = s.noise(), hp = n - last;
            last = n;
            return 0.6 * std::exp(-t * 5.0 / len) * hp * (1.0 - std::exp(-t * 800.0));
        });
    } else if (kind == "pad") {
        out = sized(6.0);
        s.add(out, 0, 6.0, [](double t) {
            const double env = std::min(1.0, t / 1.5) * std::min(1.0, (6.0 - t) / 1.0);
            double v = 0.0;
            for (double f : {220.0, 277.18, 329.63, 440.0}) v += std::sin(2 * M_PI * f * t + 0.3 * std::sin(2 * M_PI * 5.0 * t));
            return 0.15 * env * v;
        });
    } else if (kind == "sweep") {
        out = sized(4.0);
        double phase = 0.0;
        s.add(out, 0, 4.0, [&phase](double t) {
            phase += 2 * M_PI * (80.0 * std::pow(100.0, t / 4.0)) / kRate;
            return 0.5 * std::min(1.0, t / 0.2) * std::sin(phase) * std::sin(phase * 0.501);
        });
    } else if (kind == "noise riser") {
        out = sized(5.0);
        double lp = 0.0;
        s.add(out, 0, 5.0, [&s, &lp](double t) {
            lp += (0.02 + 0.9 * t / 5.0) * (s.noise() - lp);
            return 0.6 * (t / 5.0) * lp;
        });
    } else if (kind == "chord") {
        // A struck chord that is held: one attack, then a long decay.
        out = sized(4.0);
        s.add(out, 0, 4.0, [](double t) {
            double v = 0.0;
            int h = 1;
            for (double f : {130.81, 164.81, 196.0, 261.63})
                for (int k = 1; k <= 4; ++k, ++h) v += std::sin(2 * M_PI * f * k * t) * std::exp(-t * (0.6 + 0.5 * k)) / k;
            return 0.12 * v * (1.0 - std::exp(-t * 400.0));
        });
    } else if (kind == "rain") {
        // Drops at random: onsets aplenty, but no grid.
        out = sized(6.0);
        std::mt19937 drops(seed);
        std::exponential_distribution<double> gap(9.0);
        for (double t = 0.0; t < 5.8; t += gap(drops)) s.hat(out, int64_t(t * kRate), 0.5 + 0.5 * std::fabs(s.noise()));
    } else if (kind == "bouncing ball") {
        // Hits ever closer together, as a ball's bounces are.
        out = sized(3.0);
        double t = 0.0, interval = 0.5;
        for (int k = 0; k < 14; ++k, t += interval, interval *= 0.8) s.snare(out, int64_t(t * kRate), std::pow(0.85, k));
    } else if (kind == "ride bell") {
        out = sized(2.5);
        s.add(out, 0, 2.5, [](double t) {
            return 0.3 * std::exp(-t * 1.8) * (std::sin(2 * M_PI * 740.0 * t) + std::sin(2 * M_PI * 1113.0 * t) + std::sin(2 * M_PI * 2217.0 * t));
        });
    }
    return out;
}

}  // namespace

TEST(TempoDetection, OneShotsHaveNoBeat) {
    const char *kinds[] = {"kick", "kick with silence", "snare", "clap", "808", "tom", "crash", "long crash",
                           "pad", "sweep", "noise riser", "chord", "ride bell", "rain", "bouncing ball"};
    uint32_t seed = 100;
    for (const char *kind : kinds) {
        const std::vector<float> x = oneShot(kind, seed++);
        ASSERT_FALSE(x.empty()) << kind;
        const TempoEstimate t = detect(x);
        EXPECT_EQ(t.bpm, 0.0) << kind << ": " << describe(t);
        EXPECT_FALSE(t.loop) << kind;
        EXPECT_EQ(t.beats, 0) << kind;
    }
}

TEST(TempoDetection, TheDemoLibraryLoopsComeOutRight) {
    // The demo library the program opens on a fresh machine: every loop holds whole beats.
    const char *source = std::getenv("SRK_SOURCE_DIR");
    if (!source) GTEST_SKIP() << "SRK_SOURCE_DIR is not set";
    srk::playertest::ScratchDir dir;
    const std::string library = dir.file("library");
    const std::string command = "python3 '" + std::string(source) + "/scripts/make-demo-library.py' '" + library + "' >/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    struct Loop {
        const char *file;
        double bpm;
        int beats;
    };
    const Loop loops[] = {{"Drums/Loops/Funk Beat.aif", 120.0, 8},
                          {"Drums/Loops/Break 140 BPM", 140.0, 4},
                          {"Drums/Loops/Lazy Groove 90 BPM.wav", 90.0, 8},
                          {"Drums/Loops/Shuffle 100 BPM.aif", 100.0, 4},
                          {"Bass/Saw Bass 120 BPM.aif", 120.0, 8},
                          {"Bass/Sub Line 100 BPM 48k.wav", 100.0, 4},
                          {"Textures/Air Pad 22k.aif", 0.0, 0},
                          {"Textures/Glass Pad 48k.wav", 0.0, 0}};
    for (const Loop &l : loops) {
        TempoEstimate t;
        std::string error;
        ASSERT_TRUE(detectTempo(library + "/" + l.file, &t, &error)) << l.file << ": " << error;
        EXPECT_NEAR(t.bpm, l.bpm, 1e-9) << l.file << ": " << describe(t);
        EXPECT_EQ(t.beats, l.beats) << l.file;
        EXPECT_EQ(t.loop, l.bpm > 0.0) << l.file;
    }
}

TEST(TempoDetection, ALoopFollowedBySilenceIsJudgedByItsSound) {
    // Two bars at 100 with a held low drone to the end of the second bar, then half a second
    // of digital silence (an export padded to a round length): the sound is whole beats.
    std::vector<float> x = drums(kRock, 100.0, 8.0, 77);
    const size_t sound = x.size();
    for (size_t i = 0; i < sound; ++i) x[i] += float(0.05 * std::sin(2 * M_PI * 55.0 * double(i) / kRate));
    x.resize(sound + kRate / 2, 0.0f);
    const TempoEstimate t = detect(x);
    EXPECT_NEAR(t.bpm, 8 * 60.0 * kRate / double(sound), 1e-6) << describe(t);
    EXPECT_TRUE(t.loop) << describe(t);
    EXPECT_EQ(t.beats, 8);
    // The same bars with a ringing tail after them are no loop, but keep their tempo.
    std::vector<float> rung = drums(kRock, 100.0, 8.0, 77, 0.0, 0.5);
    const TempoEstimate r = detect(rung);
    EXPECT_NEAR(r.bpm, 100.0, 1.0) << describe(r);
    EXPECT_FALSE(r.loop) << describe(r);
}

// An Ogg file cut off mid-stream declares no length the detector can trust (libsndfile says
// SF_COUNT_MAX frames): it is judged by what can be read, never by that count.
TEST(TempoDetection, ACutOffOggIsJudgedByWhatCanBeRead) {
    const std::vector<float> x = drums(kRock, 120.0, 16.0, 3);
    std::vector<int16_t> samples(x.size());
    for (size_t i = 0; i < x.size(); ++i) samples[i] = int16_t(std::clamp(x[i], -1.0f, 1.0f) * 32000.0f);
    const std::string dir = ::testing::TempDir();
    // sox writes the stream as players meet it: cut off, its last page with a length is gone.
    const std::string wav = srk::playertest::writeSamples(dir + "/tempo-whole.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16,
                                                          kRate, 1, samples);
    const std::string whole = dir + "/tempo-whole.ogg";
    ASSERT_EQ(std::system(("sox \"" + wav + "\" \"" + whole + "\"").c_str()), 0);
    std::string bytes;
    {
        FILE *f = std::fopen(whole.c_str(), "rb");
        ASSERT_NE(f, nullptr);
        char buf[65536];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.append(buf, n);
        std::fclose(f);
    }
    const std::string cut = dir + "/tempo-cut.ogg";
    FILE *f = std::fopen(cut.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size() * 6 / 10, f);
    std::fclose(f);
    TempoEstimate t;
    std::string error;
    ASSERT_TRUE(detectTempo(cut, &t, &error)) << error;
    // About ten of the sixteen beats can be read: a whole-beat count of that part, or the
    // heard tempo, never beats counted over a length nobody knows.
    EXPECT_LE(t.beats, 16) << describe(t);
    EXPECT_TRUE(t.bpm == 0.0 || std::fabs(t.bpm - 120.0) < 2.0) << describe(t);
}
