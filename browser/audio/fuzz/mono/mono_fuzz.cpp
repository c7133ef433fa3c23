// Fuzzes the mono reader over every size it takes: the channel count (1 to 1024), the
// sample format and byte order, the frame count the header declares against the frames the
// file holds (or a whole file of any container), and the reader's options as its callers
// set them: the mix's rate (from 1 Hz to far above the file's), how much it keeps (none to
// hours), the middle of a long file, the whole file read on for the peak and its blocks.
// The first twelve bytes choose the options and the file's layout; the rest are the
// samples.
//
// For any input: nothing crashes, hangs or reads past a buffer; a sound read has a positive
// rate no higher than the file's, at most the samples asked to be kept, each finite, a peak
// that is not negative, and with `blocks` exactly the frames it says it read.

#include "MonoReader.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "../SoundFileBuilder.h"

#include <cstdio>

// A broken property names its line before the abort.
#define check(ok)                                                             \
    do {                                                                      \
        if (!(ok)) {                                                          \
            std::fprintf(stderr, "mono_fuzz.cpp:%d: %s\n", __LINE__, #ok); \
            std::abort();                                                     \
        }                                                                     \
    } while (0)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 12) return 0;
    static const double kRates[] = {1.0, 100.0, 2756.25, 5512.5, 11025.0, 22050.0, 44100.0, 96000.0, 1e7};
    static const double kKeep[] = {0.0, 0.001, 0.5, 2.0, 30.0, 600.0, 36000.0};
    srk::MonoReadOptions options;
    options.rate = kRates[data[0] % 9];
    options.keepSeconds = kKeep[data[1] % 7];
    options.atLeastRate = data[2] & 1;
    options.middle = data[2] & 2;
    options.wholeFile = data[2] & 4;
    const bool withBlocks = data[2] & 8;
    int64_t frames = 0;
    int channels = 0;
    srk::MonoSound sound;
    if (withBlocks) {
        options.blocks = [&](const float *block, size_t count) {
            check(block && count > 0 && sound.channels > 0);
            channels = sound.channels;
            frames += int64_t(count);
        };
    }
    const std::string &path = fuzzfiles::holdInMemoryFile(fuzzfiles::soundFileFrom(data + 4, data + 12, size - 12));
    std::string error;
    if (!srk::readMono(path, options, &sound, &error)) {
        check(!error.empty());
        return 0;
    }
    check(sound.channels >= 1 && sound.channels <= 1024 && sound.fileRate > 0.0);
    check(sound.rate > 0.0 && sound.rate <= sound.fileRate && std::isfinite(sound.rate));
    check(sound.frames >= 0 && sound.peak >= 0.0f && !std::isnan(sound.peak));
    check(double(sound.samples.size()) <= options.keepSeconds * sound.fileRate + 1.0);
    for (float v : sound.samples) check(std::isfinite(v));
    if (withBlocks && !options.middle) check(frames == 0 || (channels == sound.channels && frames == sound.frames));
    return 0;
}
