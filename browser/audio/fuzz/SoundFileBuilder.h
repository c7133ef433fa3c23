#pragma once
// Sound files built from fuzz input: WAVE (little-endian) and AIFF / AIFF-C (big-endian)
// headers of any channel count, sample format and declared frame count around given
// sample bytes, and a memory file to hand them to readers by path.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

namespace fuzzfiles {

inline uint32_t le32(const uint8_t *p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

inline void put16(std::vector<uint8_t> &v, uint32_t x, bool big) {
    if (big) v.insert(v.end(), {uint8_t(x >> 8), uint8_t(x)});
    else v.insert(v.end(), {uint8_t(x), uint8_t(x >> 8)});
}

inline void put32(std::vector<uint8_t> &v, uint32_t x, bool big) {
    if (big) v.insert(v.end(), {uint8_t(x >> 24), uint8_t(x >> 16), uint8_t(x >> 8), uint8_t(x)});
    else v.insert(v.end(), {uint8_t(x), uint8_t(x >> 8), uint8_t(x >> 16), uint8_t(x >> 24)});
}

inline void putId(std::vector<uint8_t> &v, const char *id) { v.insert(v.end(), id, id + 4); }

// 44100 as an 80-bit extended float.
inline const uint8_t kRate80[10] = {0x40, 0x0E, 0xAC, 0x44, 0, 0, 0, 0, 0, 0};

// A WAVE (little-endian) or AIFF / AIFF-C (big-endian) file of the given layout, declaring
// `declared` frames, holding `data` as its sample bytes.
inline std::vector<uint8_t> container(bool aiff, uint32_t channels, uint32_t bytesPerSample, bool isFloat, uint32_t declared,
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


// A file from eight layout bytes and the rest of a fuzz input. head[0..1]: the channel
// count (1 to 1024); head[2]: the layout (bits 0-3 the sample format, bit 4 AIFF, bit 5 a
// declared frame count from head[3..6], bit 6 a few frames fewer than held, bit 7 the rest
// is the whole file, of any container); head[7]: the rest repeated 2^(head[7] % 13) times,
// so that files of megabytes come from small inputs.
inline std::vector<uint8_t> soundFileFrom(const uint8_t *head, const uint8_t *rest, size_t restSize) {
    const uint32_t channels = 1 + (uint32_t(head[0]) | uint32_t(head[1]) << 8) % 1024;
    const uint8_t layout = head[2];
    const uint32_t declaredField = le32(head + 3);
    const size_t repeat = size_t(1) << (head[7] % 13);
    if (layout & 0x80) return std::vector<uint8_t>(rest, rest + restSize);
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
    return container(aiff, channels, format.bytes, format.isFloat, declared, samples.data(), samples.size());
}

// The path of a memory file that holds `file` (a regular file, as readers require).
inline const std::string &holdInMemoryFile(const std::vector<uint8_t> &file) {
    static const int fd = ::memfd_create("srk-fuzz-sound", MFD_CLOEXEC);
    if (fd < 0) std::abort();
    static const std::string path = "/proc/self/fd/" + std::to_string(fd);
    if (::ftruncate(fd, 0) != 0) std::abort();
    size_t done = 0;
    while (done < file.size()) {
        const ssize_t put = ::pwrite(fd, file.data() + done, file.size() - done, off_t(done));
        if (put <= 0) std::abort();
        done += size_t(put);
    }
    return path;
}

}  // namespace fuzzfiles
