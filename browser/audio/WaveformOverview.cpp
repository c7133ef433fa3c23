#include "WaveformOverview.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

#include "AudioDataFormat.h"
#include "AudioFileHandle.h"

namespace {

// Raw sample types as they lie in the read buffer (which is filled byte-wise).
typedef int16_t __attribute__((may_alias)) AliasI16;
typedef int32_t __attribute__((may_alias)) AliasI32;
typedef float __attribute__((may_alias)) AliasF32;
typedef double __attribute__((may_alias)) AliasF64;

enum class Kind { U8, S8, I16, I16Swap, I24LE, I24BE, I32, I32Swap, F32, F32Swap, F64, F64Swap };

// The smallest and largest sample of a run, in the sample's own integer or float scale.
template <typename T>
struct Range {
    T lo = std::numeric_limits<T>::max();
    T hi = std::numeric_limits<T>::lowest();
};

inline int32_t load24(const uint8_t *p, bool big) {
    const uint32_t v = big ? (uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8)
                           : (uint32_t(p[2]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[0]) << 8);
    return int32_t(v) >> 8;
}

template <typename T>
T swapped(T v) {
    if constexpr (sizeof(T) == 2) return std::bit_cast<T>(__builtin_bswap16(std::bit_cast<uint16_t>(v)));
    else if constexpr (sizeof(T) == 4) return std::bit_cast<T>(__builtin_bswap32(std::bit_cast<uint32_t>(v)));
    else return std::bit_cast<T>(__builtin_bswap64(std::bit_cast<uint64_t>(v)));
}

// The common case, native 16-bit samples, in independent lanes so that the compiler keeps
// them in vector registers: most of a long file's overview time is spent here.
void minMax16(const AliasI16 *s, size_t n, int16_t *outMin, int16_t *outMax) {
    constexpr size_t kLanes = 32;
    int16_t mn[kLanes], mx[kLanes];
    for (size_t l = 0; l < kLanes; ++l) {
        mn[l] = 32767;
        mx[l] = -32768;
    }
    size_t i = 0;
    for (; i + kLanes <= n; i += kLanes)
        for (size_t l = 0; l < kLanes; ++l) {
            const int16_t v = s[i + l];
            mn[l] = v < mn[l] ? v : mn[l];
            mx[l] = v > mx[l] ? v : mx[l];
        }
    int16_t lo = *outMin, hi = *outMax;
    for (size_t l = 0; l < kLanes; ++l) {
        lo = std::min(lo, mn[l]);
        hi = std::max(hi, mx[l]);
    }
    for (; i < n; ++i) {
        lo = std::min<int16_t>(lo, s[i]);
        hi = std::max<int16_t>(hi, s[i]);
    }
    *outMin = lo;
    *outMax = hi;
}

// Folds samples [0, n) of p into the column's running minimum and maximum, both as
// numbers from -1 to 1.
void accumulate(Kind kind, const uint8_t *p, size_t n, float *lo, float *hi) {
    if (n == 0) return;
    auto foldInt = [&](int32_t mn, int32_t mx, float scale) {
        *lo = std::min(*lo, float(mn) * scale);
        *hi = std::max(*hi, float(mx) * scale);
    };
    switch (kind) {
    case Kind::U8: {
        uint8_t mn = 255, mx = 0;
        for (size_t i = 0; i < n; ++i) {
            mn = std::min(mn, p[i]);
            mx = std::max(mx, p[i]);
        }
        foldInt(int32_t(mn) - 128, int32_t(mx) - 128, 1.0f / 128.0f);
        break;
    }
    case Kind::S8: {
        int8_t mn = 127, mx = -128;
        for (size_t i = 0; i < n; ++i) {
            const int8_t v = int8_t(p[i]);
            mn = std::min(mn, v);
            mx = std::max(mx, v);
        }
        foldInt(mn, mx, 1.0f / 128.0f);
        break;
    }
    case Kind::I16:
    case Kind::I16Swap: {
        const auto *s = reinterpret_cast<const AliasI16 *>(p);
        int16_t mn = 32767, mx = -32768;
        if (kind == Kind::I16) {
            minMax16(s, n, &mn, &mx);
        } else {
            for (size_t i = 0; i < n; ++i) {
                const int16_t v = swapped<int16_t>(s[i]);
                mn = std::min(mn, v);
                mx = std::max(mx, v);
            }
        }
        foldInt(mn, mx, 1.0f / 32768.0f);
        break;
    }
    case Kind::I24LE:
    case Kind::I24BE: {
        const bool big = kind == Kind::I24BE;
        int32_t mn = std::numeric_limits<int32_t>::max(), mx = std::numeric_limits<int32_t>::min();
        for (size_t i = 0; i < n; ++i) {
            const int32_t v = load24(p + 3 * i, big);
            mn = std::min(mn, v);
            mx = std::max(mx, v);
        }
        foldInt(mn, mx, 1.0f / 8388608.0f);
        break;
    }
    case Kind::I32:
    case Kind::I32Swap: {
        const auto *s = reinterpret_cast<const AliasI32 *>(p);
        int32_t mn = std::numeric_limits<int32_t>::max(), mx = std::numeric_limits<int32_t>::min();
        for (size_t i = 0; i < n; ++i) {
            const int32_t v = kind == Kind::I32 ? s[i] : swapped<int32_t>(s[i]);
            mn = std::min(mn, v);
            mx = std::max(mx, v);
        }
        *lo = std::min(*lo, float(double(mn) / 2147483648.0));
        *hi = std::max(*hi, float(double(mx) / 2147483648.0));
        break;
    }
    case Kind::F32:
    case Kind::F32Swap: {
        const auto *s = reinterpret_cast<const AliasF32 *>(p);
        float mn = *lo, mx = *hi;
        for (size_t i = 0; i < n; ++i) {
            const float v = kind == Kind::F32 ? s[i] : swapped<float>(s[i]);
            // NaN compares false both ways and so never becomes a bound.
            mn = v < mn ? v : mn;
            mx = v > mx ? v : mx;
        }
        *lo = mn;
        *hi = mx;
        break;
    }
    case Kind::F64:
    case Kind::F64Swap: {
        const auto *s = reinterpret_cast<const AliasF64 *>(p);
        double mn = *lo, mx = *hi;
        for (size_t i = 0; i < n; ++i) {
            const double v = kind == Kind::F64 ? s[i] : swapped<double>(s[i]);
            mn = v < mn ? v : mn;
            mx = v > mx ? v : mx;
        }
        *lo = float(mn);
        *hi = float(mx);
        break;
    }
    }
}

bool kindOf(const AudioDataFormat &f, Kind *kind) {
    const bool big = f.formatFlags & kSrkFormatFlagIsBigEndian;
    const bool swap = big != (std::endian::native == std::endian::big);
    const uint32_t bytes = f.channelsPerFrame ? f.bytesPerFrame / f.channelsPerFrame : 0;
    if (f.formatFlags & kSrkFormatFlagIsFloat) {
        if (bytes == 4) *kind = swap ? Kind::F32Swap : Kind::F32;
        else if (bytes == 8) *kind = swap ? Kind::F64Swap : Kind::F64;
        else return false;
        return true;
    }
    switch (bytes) {
    case 1: *kind = (f.formatFlags & kSrkFormatFlagIsSignedInteger) ? Kind::S8 : Kind::U8; return true;
    case 2: *kind = swap ? Kind::I16Swap : Kind::I16; return true;
    case 3: *kind = big ? Kind::I24BE : Kind::I24LE; return true;
    case 4: *kind = swap ? Kind::I32Swap : Kind::I32; return true;
    default: return false;
    }
}

// Float files may hold infinities and values far outside the unit range: they are drawn at full
// scale. A column that saw no number at all (only NaN) is silent.
WaveformColumn unitColumn(float lo, float hi) {
    if (!(lo <= hi)) return {0.0f, 0.0f};
    return {std::clamp(lo, -1.0f, 1.0f), std::clamp(hi, -1.0f, 1.0f)};
}

}  // namespace

int64_t WaveformOverview::frameAtColumn(double x) const {
    if (columns.empty() || frames <= 0) return 0;
    const double f = std::floor(x) * double(frames) / double(columns.size());
    return std::clamp<int64_t>(int64_t(f), 0, frames - 1);
}

bool WaveformOverview::compute(const std::string &path, uint32_t columnCount, WaveformOverview *out,
                               std::string *error, const std::atomic<bool> *cancel) {
    auto fail = [&](const char *why) {
        if (error) *error = why;
        return false;
    };
    if (columnCount == 0) return fail("no columns");
    std::unique_ptr<AudioFileHandle> file;
    if (AudioFileHandle::Open(path, &file) != kSrkNoErr) return fail("not an audio file that can be read");
    const AudioDataFormat &format = file->DataFormat();
    Kind kind;
    if (!kindOf(format, &kind) || format.bytesPerFrame == 0) return fail("sample format not supported");
    const uint32_t bpf = format.bytesPerFrame;
    const uint32_t channels = format.channelsPerFrame;
    const int64_t frames = file->AudioDataByteCount() / bpf;

    out->frames = frames;
    out->sampleRate = format.sampleRate;
    out->columns.assign(columnCount, WaveformColumn{});
    if (frames == 0) return true;

    const int64_t n = columnCount;
    auto columnStart = [&](int64_t c) { return int64_t((__int128(c) * frames) / n); };
    // Blocks of about 1 MiB, a whole number of frames.
    const uint32_t blockFrames = std::max<uint32_t>(1, (1u << 20) / bpf);
    std::unique_ptr<double[]> storage(new double[(size_t(blockFrames) * bpf + 7) / 8]);
    auto *buffer = reinterpret_cast<uint8_t *>(storage.get());

    if (frames < n) {
        // Fewer frames than columns: the whole file is smaller than one block.
        uint32_t bytes = uint32_t(frames * bpf);
        if (file->ReadBytes(0, &bytes, buffer) != kSrkNoErr || bytes != uint32_t(frames * bpf))
            return fail("read failed");
        for (int64_t c = 0; c < n; ++c) {
            const int64_t a = columnStart(c);
            const int64_t b = std::max(columnStart(c + 1), a + 1);
            float lo = std::numeric_limits<float>::infinity(), hi = -lo;
            accumulate(kind, buffer + a * bpf, size_t(b - a) * channels, &lo, &hi);
            out->columns[size_t(c)] = unitColumn(lo, hi);
        }
        return true;
    }

    int64_t column = 0;
    int64_t columnEnd = columnStart(1);
    float lo = std::numeric_limits<float>::infinity(), hi = -lo;
    for (int64_t blockStart = 0; blockStart < frames; blockStart += blockFrames) {
        if (cancel && cancel->load(std::memory_order_relaxed)) return fail("cancelled");
        const int64_t count = std::min<int64_t>(blockFrames, frames - blockStart);
        uint32_t bytes = uint32_t(count * bpf);
        if (file->ReadBytes(blockStart * bpf, &bytes, buffer) != kSrkNoErr || bytes != uint32_t(count * bpf))
            return fail("read failed");
        int64_t pos = blockStart;
        const int64_t blockEnd = blockStart + count;
        while (pos < blockEnd) {
            const int64_t segEnd = std::min(columnEnd, blockEnd);
            accumulate(kind, buffer + (pos - blockStart) * bpf, size_t(segEnd - pos) * channels, &lo, &hi);
            pos = segEnd;
            if (pos == columnEnd) {
                out->columns[size_t(column)] = unitColumn(lo, hi);
                lo = std::numeric_limits<float>::infinity();
                hi = -lo;
                if (++column == n) break;
                columnEnd = columnStart(column + 1);
            }
        }
    }
    return true;
}
