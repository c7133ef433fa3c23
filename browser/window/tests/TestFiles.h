#pragma once
// Small real audio files and folders for the window's tests.
#include "QtPrinters.h"

#include <QDir>
#include <QFile>
#include <QString>

#include <sndfile.h>

#include <cmath>
#include <vector>

// Writes interleaved samples (in [-1, 1]) in `format`, a libsndfile major|minor format.
inline bool writeSamples(const QString &path, int format, int rate, int channels, const std::vector<double> &samples) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    SNDFILE *f = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
    if (!f)
        return false;
    // Full scale stays full scale: no clipping of +1.0 into a wrapped integer.
    sf_command(f, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    const sf_count_t frames = sf_count_t(samples.size() / size_t(channels));
    const bool ok = sf_writef_double(f, samples.data(), frames) == frames;
    sf_close(f);
    return ok;
}

// Writes `seconds` of a 440 Hz tone; `format` is a libsndfile major|minor format.
inline bool writeTone(const QString &path, int format, int rate = 44100, int channels = 2, double seconds = 0.1) {
    const size_t frames = size_t(seconds * rate);
    std::vector<double> samples(frames * size_t(channels));
    for (size_t i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            samples[i * size_t(channels) + size_t(c)] = 0.5 * std::sin(2 * M_PI * 440.0 * double(i) / rate);
    return writeSamples(path, format, rate, channels, samples);
}

inline bool writeText(const QString &path, const QByteArray &text = "hello\n") {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(text) == text.size();
}
