// The waveform overview and the detected tempo as the command line prints them, checked
// against a direct computation over generated files and against the tempo the generated
// drum loops were written at.
#include "CommandLine.h"
#include "CommandOutcome.h"
#include "TempoDetection.h"
#include "TestFiles.h"
#include "WaveformOverview.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <sndfile.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

namespace {

using Outcome = CommandOutcome;

Outcome run(const QStringList &args) { return runCommand(args); }

// The values written by writeSamples() are read back through libsndfile as the reference, so a
// format's quantisation does not matter.
std::vector<double> readBack(const QString &path, int *channels) {
    SF_INFO info{};
    SNDFILE *f = sf_open(QFile::encodeName(path).constData(), SFM_READ, &info);
    if (!f)
        return {};
    // Integer samples read as value / 2^(bits-1), the scale the overview uses.
    sf_command(f, SFC_SET_NORM_DOUBLE, nullptr, SF_TRUE);
    std::vector<double> s(size_t(info.frames * info.channels));
    sf_readf_double(f, s.data(), info.frames);
    sf_close(f);
    *channels = info.channels;
    return s;
}

// The overview computed the plain way: every frame of every column, every channel.
std::vector<std::pair<double, double>> directOverview(const std::vector<double> &s, int channels, int64_t columns) {
    const int64_t frames = int64_t(s.size()) / channels;
    std::vector<std::pair<double, double>> out(size_t(columns), {0.0, 0.0});
    if (frames == 0)
        return out;
    for (int64_t c = 0; c < columns; ++c) {
        const int64_t a = c * frames / columns;
        const int64_t b = std::max((c + 1) * frames / columns, a + 1);
        double lo = 1e9, hi = -1e9;
        for (int64_t f = a; f < b; ++f)
            for (int ch = 0; ch < channels; ++ch) {
                lo = std::min(lo, s[size_t(f * channels + ch)]);
                hi = std::max(hi, s[size_t(f * channels + ch)]);
            }
        out[size_t(c)] = {std::clamp(lo, -1.0, 1.0), std::clamp(hi, -1.0, 1.0)};
    }
    return out;
}

// A signal whose channels differ, with silence, a loud burst and full scale in places, so
// that a column missing a channel, a frame at its edge or the sign shows.
std::vector<double> testSignal(int64_t frames, int channels, uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> noise(-1.0, 1.0);
    std::vector<double> s(size_t(frames * channels));
    for (int64_t f = 0; f < frames; ++f) {
        for (int ch = 0; ch < channels; ++ch) {
            const double env = (f / 997) % 3 == 0 ? 0.0 : (ch == 1 ? 0.9 : 0.3);
            s[size_t(f * channels + ch)] = env * std::sin(double(f) * (0.01 + 0.003 * ch)) * 0.8 + env * 0.2 * noise(rng);
        }
    }
    if (frames > 10) {
        s[size_t(7 * channels)] = 1.0;
        s[size_t((frames - 3) * channels + channels - 1)] = -1.0;
    }
    return s;
}

std::vector<std::pair<double, double>> parse(const QByteArray &text) {
    std::vector<std::pair<double, double>> v;
    for (const QByteArray &line : text.split('\n')) {
        if (line.isEmpty())
            continue;
        const QList<QByteArray> parts = line.split(' ');
        if (parts.size() != 2)
            return {};
        v.emplace_back(parts[0].toDouble(), parts[1].toDouble());
    }
    return v;
}

}  // namespace

TEST(WaveformCommand, MatchesADirectComputationForEveryFormat) {
    QTemporaryDir dir;
    struct Case {
        const char *name;
        int format;
        int channels;
        int64_t frames;
        int width;
        double tolerance;  // the printed six decimals, and float rounding
    };
    const Case cases[] = {
        {"mono16.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 30000, 800, 2e-6},
        {"stereo16.aif", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 2, 44100, 333, 2e-6},
        {"stereo24.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 2, 20011, 800, 2e-6},
        {"big24.aif", SF_FORMAT_AIFF | SF_FORMAT_PCM_24, 3, 9001, 97, 2e-6},
        {"float.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2, 12345, 800, 2e-6},
        {"u8.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 1, 5000, 64, 2e-6},
        {"int32.aif", SF_FORMAT_AIFF | SF_FORMAT_PCM_32, 2, 7000, 100, 2e-6},
        {"flac.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 2, 9000, 50, 2e-6},
        // Fewer frames than columns: each column shows the frame at its start.
        {"short.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 300, 800, 2e-6},
        // More than 1 MiB of audio: the file the player streams.
        {"streamed.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100 * 8, 800, 2e-6},
        // Widths and channel counts that once wrote past the read buffer.
        {"ten-seconds-stereo.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 441000, 1000000, 2e-6},
        {"1024-float-channels.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1024, 300, 1000000, 2e-6},
        {"1024-float-channels-narrow.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1024, 300, 7, 2e-6},
    };
    uint32_t seed = 1;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.path() + "/" + c.name;
        ASSERT_TRUE(writeSamples(path, c.format, 44100, c.channels, testSignal(c.frames, c.channels, seed++)));
        int channels = 0;
        const std::vector<double> written = readBack(path, &channels);
        ASSERT_EQ(channels, c.channels);
        const auto expected = directOverview(written, channels, c.width);
        const Outcome r = c.width == 800 ? run({"--waveform", path}) : run({"--waveform", path, "--width", QString::number(c.width)});
        ASSERT_EQ(r.status, 0) << r.err.toStdString();
        const auto got = parse(r.out);
        ASSERT_EQ(got.size(), size_t(c.width));
        int bad = 0;
        for (size_t i = 0; i < got.size() && bad < 5; ++i) {
            if (std::fabs(got[i].first - expected[i].first) > c.tolerance ||
                std::fabs(got[i].second - expected[i].second) > c.tolerance) {
                ADD_FAILURE() << "column " << i << ": got " << got[i].first << " " << got[i].second << ", expected "
                              << expected[i].first << " " << expected[i].second;
                ++bad;
            }
        }
    }
}

// Float files may hold what no converter writes: infinities, NaN, values far past full scale.
// A column with +inf and a value past -1 spans the whole range; a column of NaN alone is silent.
TEST(WaveformCommand, FloatsPastFullScaleAreDrawnAtFullScale) {
    QTemporaryDir dir;
    const QString path = dir.path() + "/wild.wav";
    const double inf = std::numeric_limits<double>::infinity(), nan = std::nan("");
    // Four columns of two frames each.
    ASSERT_TRUE(writeSamples(path, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 44100, 1,
                            {2.5, inf, -inf, 0.25, nan, nan, -3e30, nan}));
    const Outcome r = run({"--waveform", path, "--width", "4"});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, "1.000000 1.000000\n-1.000000 0.250000\n0.000000 0.000000\n-1.000000 -1.000000\n");
}

TEST(WaveformCommand, RefusesWhatIsNotAudioAndBadWidths) {
    QTemporaryDir dir;
    const QString txt = dir.path() + "/notes.wav";
    ASSERT_TRUE(writeText(txt, "not audio at all\n"));
    Outcome r = run({"--waveform", txt});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.out.isEmpty());
    EXPECT_TRUE(r.err.startsWith("Soundrake: " + QFile::encodeName(txt) + ": ")) << r.err.toStdString();
    EXPECT_EQ(run({"--waveform", dir.path() + "/missing.wav"}).status, 1);
    const QString wav = dir.path() + "/a.wav";
    ASSERT_TRUE(writeSamples(wav, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 1, testSignal(100, 1, 3)));
    for (const char *width : {"0", "-3", "x", "2000000"})
        EXPECT_EQ(run({"--waveform", wav, "--width", width}).status, 2) << width;
    EXPECT_EQ(run({"--waveform"}).status, 2);
    // A width with no path (or no number) is a usage error, not a path named "--width".
    for (const QStringList &args : {QStringList{"--waveform", "--width"}, QStringList{"--waveform", "--width", "5"},
                                    QStringList{"--waveform", wav, "--width"}}) {
        r = run(args);
        EXPECT_EQ(r.status, 2) << args.join(' ').toStdString();
        EXPECT_TRUE(r.err.startsWith("usage: ")) << r.err.toStdString();
    }
    // An empty file: every column is 0 0.
    const QString empty = dir.path() + "/empty.wav";
    ASSERT_TRUE(writeSamples(empty, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, {}));
    r = run({"--waveform", empty, "--width", "3"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "0.000000 0.000000\n0.000000 0.000000\n0.000000 0.000000\n");
}

// Both commands say why a path is not read, as --info does: the system's reason for a
// missing path, and what the path is when it is no file.
TEST(WaveformAndTempoCommands, GiveTheReasonAPathIsNotRead) {
    QTemporaryDir dir;
    const QString txt = dir.path() + "/notes.wav", folder = dir.path() + "/folder.wav", fifo = dir.path() + "/pipe.wav";
    ASSERT_TRUE(writeText(txt, "not audio at all\n"));
    ASSERT_EQ(::mkdir(QFile::encodeName(folder).constData(), 0755), 0);
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0644), 0);
    const struct {
        QString path;
        QByteArray reason;
    } cases[] = {
        {dir.path() + "/missing.wav", "No such file or directory"},
        {dir.path() + "/missing/below.wav", "No such file or directory"},
        {folder, "Is a directory"},
        {fifo, "a named pipe, not a file"},
        {txt, "not an audio file that can be read"},
    };
    for (const char *command : {"--waveform", "--tempo"}) {
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(command) + " " + c.path.toStdString());
            const Outcome r = run({command, c.path});
            EXPECT_EQ(r.status, 1);
            EXPECT_TRUE(r.out.isEmpty());
            EXPECT_EQ(r.err, "Soundrake: " + QFile::encodeName(c.path) + ": " + c.reason + "\n");
        }
    }
}

// ---------------------------------------------------------------- tempo

namespace {

// A drum pattern in 4/4: kick on 1 and 3, snare on 2 and 4, a closed hat on every eighth,
// with a little variation between bars. `seconds` decides the length; a loop is exactly
// bars x 4 beats long.
std::vector<double> drums(double bpm, int64_t frames, int rate, uint32_t seed) {
    std::vector<double> s(size_t(frames * 2), 0.0);
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> noise(-1.0, 1.0);
    const double eighth = 30.0 / bpm * rate;
    auto add = [&](int64_t at, int64_t len, auto voice) {
        for (int64_t i = 0; i < len && at + i < frames; ++i) {
            const double v = voice(double(i) / rate);
            s[size_t((at + i) * 2)] += v;
            s[size_t((at + i) * 2 + 1)] += v * 0.9;
        }
    };
    for (int64_t k = 0; double(k) * eighth < double(frames); ++k) {
        const int64_t at = int64_t(std::llround(double(k) * eighth));
        const int pos = int(k % 8);
        const double accent = 0.8 + 0.2 * noise(rng);
        if (pos == 0 || pos == 4 || (pos == 7 && (k / 8) % 2 == 1))
            add(at, rate / 4, [&](double t) {
                return 0.6 * accent * std::exp(-t * 18.0) * std::sin(2 * M_PI * (50.0 * t + 60.0 * (1 - std::exp(-t * 30.0)) / 30.0));
            });
        if (pos == 2 || pos == 6)
            add(at, rate / 5, [&](double t) {
                return 0.4 * accent * std::exp(-t * 25.0) * (0.6 * noise(rng) + 0.4 * std::sin(2 * M_PI * 190.0 * t));
            });
        double last = 0.0;
        add(at, rate / 25, [&](double t) {
            const double n = noise(rng);
            const double hp = n - last;
            last = n;
            return 0.15 * accent * std::exp(-t * 120.0) * hp;
        });
    }
    for (double &v : s)
        v = std::clamp(v, -1.0, 1.0);
    return s;
}

double printedTempo(const QByteArray &line) {
    const qsizetype tab = line.lastIndexOf('\t');
    return tab < 0 ? -1.0 : line.mid(tab + 1).trimmed().toDouble();
}

}  // namespace

TEST(TempoCommand, LoopsGetTheirExactTempoWhateverTheirBarCount) {
    QTemporaryDir dir;
    const int rate = 44100;
    struct Loop {
        double bpm;
        int bars;
    };
    const Loop loops[] = {{72.0, 2}, {85.5, 4}, {96.0, 1}, {100.0, 2}, {117.3, 8}, {120.0, 4}, {128.0, 16},
                          {140.0, 2}, {151.7, 4}, {174.0, 8}, {178.0, 1}};
    QStringList args{"--tempo"};
    std::vector<double> expected;
    uint32_t seed = 10;
    for (const Loop &l : loops) {
        const int64_t frames = std::llround(l.bars * 4 * 60.0 * rate / l.bpm);
        const QString path = dir.path() + QString("/loop %1 %2.wav").arg(l.bpm).arg(l.bars);
        ASSERT_TRUE(writeSamples(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, rate, 2, drums(l.bpm, frames, rate, seed++)));
        args << path;
        expected.push_back(l.bars * 4 * 60.0 * rate / double(frames));
    }
    const Outcome r = run(args);
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    const QList<QByteArray> lines = r.out.split('\n');
    ASSERT_GE(lines.size(), qsizetype(expected.size()));
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_TRUE(lines[qsizetype(i)].startsWith(QFile::encodeName(args[qsizetype(i) + 1]) + "\t")) << lines[qsizetype(i)].toStdString();
        EXPECT_NEAR(printedTempo(lines[qsizetype(i)]), expected[i], 0.051) << lines[qsizetype(i)].toStdString();
    }
}

TEST(TempoCommand, ALongerTakeIsWithinOneBpm) {
    QTemporaryDir dir;
    const int rate = 44100;
    struct Take {
        double bpm;
        double seconds;
    };
    // Lengths that are no whole number of bars: these are not loops.
    for (const Take &t : {Take{123.4, 47.3}, Take{96.7, 75.1}, Take{141.2, 61.9}}) {
        const QString path = dir.path() + QString("/take %1.wav").arg(t.bpm);
        ASSERT_TRUE(writeSamples(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, rate, 2,
                              drums(t.bpm, int64_t(t.seconds * rate), rate, 99)));
        const Outcome r = run({"--tempo", path});
        ASSERT_EQ(r.status, 0);
        EXPECT_NEAR(printedTempo(r.out), t.bpm, 1.0) << r.out.toStdString();
    }
}

TEST(TempoCommand, ATenMinuteFileTakesUnderASecond) {
    QTemporaryDir dir;
    const int rate = 44100;
    const QString path = dir.path() + "/long.wav";
    ASSERT_TRUE(writeSamples(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, rate, 2, drums(110.0, int64_t(600.3 * rate), rate, 5)));
    TempoEstimate tempo;
    QElapsedTimer timer;
    timer.start();
    ASSERT_TRUE(detectTempo(QFile::encodeName(path).toStdString(), &tempo));
    const qint64 ms = timer.elapsed();
    EXPECT_NEAR(tempo.bpm, 110.0, 1.0);
    // Under a second on an idle machine; the limit leaves room for a loaded test machine.
    EXPECT_LT(ms, 3000) << ms << " ms";
    RecordProperty("ten_minute_ms", int(ms));
}

TEST(TempoCommand, RefusesWhatIsNotAudio) {
    QTemporaryDir dir;
    const QString txt = dir.path() + "/notes.wav";
    ASSERT_TRUE(writeText(txt, "not audio\n"));
    const QString silent = dir.path() + "/silence.wav";
    ASSERT_TRUE(writeSamples(silent, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 1, std::vector<double>(44100 * 3, 0.0)));
    // A held tone and noise have onsets of a kind, but no beat.
    std::vector<double> held(44100 * 10), hiss(44100 * 10);
    std::mt19937 rng(4);
    std::uniform_real_distribution<double> noise(-0.5, 0.5);
    for (size_t i = 0; i < held.size(); ++i) {
        held[i] = 0.5 * std::sin(2 * M_PI * 440.0 * double(i) / 44100.0);
        hiss[i] = noise(rng);
    }
    const QString tone = dir.path() + "/tone.wav", noisy = dir.path() + "/noise.wav";
    ASSERT_TRUE(writeSamples(tone, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 1, held));
    ASSERT_TRUE(writeSamples(noisy, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 1, hiss));
    const Outcome r = run({"--tempo", txt, silent, tone, noisy});
    EXPECT_EQ(r.status, 1);
    // The readable files are still answered: none of them has a tempo.
    EXPECT_EQ(r.out, QFile::encodeName(silent) + "\t0.0\n" + QFile::encodeName(tone) + "\t0.0\n" +
                         QFile::encodeName(noisy) + "\t0.0\n");
    EXPECT_TRUE(r.err.startsWith("Soundrake: " + QFile::encodeName(txt) + ": "));
}
