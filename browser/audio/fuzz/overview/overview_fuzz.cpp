// Fuzzes the waveform overview over every size it takes: the width (1 to 1,000,000 columns),
// the channel count (1 to 1024), the sample format and byte order, the frame count the
// header declares and the frames the file holds. The input's first twelve bytes choose the
// width and the file's layout; the rest are the samples, repeated up to 4096 times (so that
// files of megabytes come from small inputs). With the layout byte's top bit set, the rest
// is the whole file instead (any container libsndfile reads: FLAC, Ogg ...).
//
// For any input: nothing crashes, hangs or writes past a buffer; an overview has the
// columns asked for and a lane per channel (one for more than eight), each column from -1
// to 1 with its minimum not above its maximum, and the peak from 0 to 1.

#include "WaveformOverview.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

uint32_t le32(const uint8_t *p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

void put16(std::vector<uint8_t> &v, uint32_t x, bool big) {
    if (big) v.insert(v.end(), {uint8_t(x >> 8), uint8_t(x)});
    else v.insert(v.end(), {uint8_t(x), uint8_t(x >> 8)});
}

void put32(std::vector<uint8_t> &v, uint32_t x, bool big) {
    if (big) v.insert(v.end(), {uint8_t(x >> 24), uint8_t(x >> 16), uint8_t(x >> 8), uint8_t(x)});
    else v.insert(v.end(), {uint8_t(x), uint8_t(x >> 8), uint8_t(x >> 16), uint8_t(x >> 24)});
}

void putId(std::vector<uint8_t> &v, const char *id) { v.insert(v.end(), id, id + 4); }

// 44100 as an 80-bit extended float.
const uint8_t kRate80[10] = {0x40, 0x0E, 0xAC, 0x44, 0, 0, 0, 0, 0, 0};

// A WAVE (little-endian) or AIFF / AIFF-C (big-endian) file of the given layout, declaring
// `declared` frames, holding `data` as its sample bytes.
std::vector<uint8_t> container(bool aiff, uint32_t channels, uint32_t bytesPerSample, bool isFloat, uint32_t declared,
                               const uint8_t *data, size_t size) {
    std::vector<uint8_t> f;
    const uint32_t dataBytes = uint32_t(std::min<uint64_t>(uint64_t(declared) * channels * bytesPerSample, 0xFFFFFFF0u));
    if (!aiff) {
        putId(f, "RIFF");
        put32(f, uint32_t(36 + size), false);
        putId(f, "WAVE");
        putId(f, "fmt ");
        put32(f, 16, false);
        put16(f, isFloat ? 3 : 1, false);
        put16(f, channels, false);
        put32(f, 44100, false);
        put32(f, 44100 * channels * bytesPerSample, false);
        put16(f, channels * bytesPerSample, false);
        put16(f, bytesPerSample * 8, false);
        putId(f, "data");
        put32(f, dataBytes, false);
    } else {
        putId(f, "FORM");
        put32(f, uint32_t(4 + 8 + (isFloat ? 24 : 18) + 16 + size), true);
        putId(f, isFloat ? "AIFC" : "AIFF");
        putId(f, "COMM");
        put32(f, isFloat ? 24 : 18, true);
        put16(f, channels, true);
        put32(f, declared, true);
        put16(f, bytesPerSample * 8, true);
        f.insert(f.end(), kRate80, kRate80 + 10);
        if (isFloat) {
            putId(f, bytesPerSample == 8 ? "fl64" : "fl32");
            put16(f, 0, true);  // an empty name, padded
        }
        putId(f, "SSND");
        put32(f, dataBytes + 8, true);
        put32(f, 0, true);
        put32(f, 0, true);
    }
    f.insert(f.end(), data, data + size);
    return f;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const int fd = ::memfd_create("srk-overview-fuzz", MFD_CLOEXEC);
    if (fd < 0) std::abort();
    static const std::string path = "/proc/self/fd/" + std::to_string(fd);
    if (size < 12) return 0;

    // Any width up to a million, small ones far more often (a wide overview takes long).
    const uint32_t w = le32(data);
    const uint32_t width = 1 + ((w & 0x07FFFFFF) % 1000000 >> ((w >> 27) % 20));
    const uint32_t channels = 1 + (uint32_t(data[4]) | uint32_t(data[5]) << 8) % 1024;
    const uint8_t layout = data[6];
    const uint32_t declaredField = le32(data + 7);
    const size_t repeat = size_t(1) << (data[11] % 13);
    const uint8_t *rest = data + 12;
    const size_t restSize = size - 12;

    std::vector<uint8_t> file;
    if (layout & 0x80) {
        file.assign(rest, rest + restSize);
    } else {
        static const struct {
            uint32_t bytes;
            bool isFloat;
        } kFormats[] = {{1, false}, {2, false}, {3, false}, {4, false}, {4, true}, {8, true}};
        const auto &format = kFormats[(layout & 0x0F) % 6];
        const bool aiff = layout & 0x10;
        std::vector<uint8_t> samples;
        samples.reserve(restSize * repeat);
        for (size_t i = 0; i < repeat; ++i) samples.insert(samples.end(), rest, rest + restSize);
        const uint32_t held = uint32_t(samples.size() / (size_t(channels) * format.bytes));
        // Mostly the frames the file holds; otherwise more or fewer than it holds.
        uint32_t declared = held;
        if (layout & 0x20) declared = declaredField;
        else if (layout & 0x40) declared = held - std::min(held, declaredField % 64);
        file = container(aiff, channels, format.bytes, format.isFloat, declared, samples.data(), samples.size());
    }

    check(::ftruncate(fd, 0) == 0);
    size_t done = 0;
    while (done < file.size()) {
        const ssize_t put = ::pwrite(fd, file.data() + done, file.size() - done, off_t(done));
        check(put > 0);
        done += size_t(put);
    }

    WaveformOverview overview;
    if (WaveformOverview::compute(path, width, &overview)) {
        check(overview.columns.size() == width && overview.frames >= 0);
        check(overview.lanes.size() == (overview.channels <= WaveformOverview::kMaxLanes ? overview.channels : 1u));
        check(overview.peak >= 0.0f && overview.peak <= 1.0f);
        for (const WaveformColumn &c : overview.columns) check(c.min >= -1.0f && c.max <= 1.0f && c.min <= c.max);
        for (const auto &lane : overview.lanes) {
            check(lane.size() == width);
            for (const WaveformColumn &c : lane) check(c.min >= -1.0f && c.max <= 1.0f && c.min <= c.max);
        }
    }
    return 0;
}
