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

// One sample of p (index i) as a number from -1 to 1 (floats as they are).
template <Kind K>
inline float load(const uint8_t *p, size_t i) {
    if constexpr (K == Kind::U8) return float(int32_t(p[i]) - 128) * (1.0f / 128.0f);
    else if constexpr (K == Kind::S8) return float(int8_t(p[i])) * (1.0f / 128.0f);
    else if constexpr (K == Kind::I16) return float(reinterpret_cast<const AliasI16 *>(p)[i]) * (1.0f / 32768.0f);
    else if constexpr (K == Kind::I16Swap)
        return float(swapped<int16_t>(reinterpret_cast<const AliasI16 *>(p)[i])) * (1.0f / 32768.0f);
    else if constexpr (K == Kind::I24LE) return float(load24(p + 3 * i, false)) * (1.0f / 8388608.0f);
    else if constexpr (K == Kind::I24BE) return float(load24(p + 3 * i, true)) * (1.0f / 8388608.0f);
    else if constexpr (K == Kind::I32) return float(double(reinterpret_cast<const AliasI32 *>(p)[i]) / 2147483648.0);
    else if constexpr (K == Kind::I32Swap)
        return float(double(swapped<int32_t>(reinterpret_cast<const AliasI32 *>(p)[i])) / 2147483648.0);
    else if constexpr (K == Kind::F32) return reinterpret_cast<const AliasF32 *>(p)[i];
    else if constexpr (K == Kind::F32Swap) return swapped<float>(reinterpret_cast<const AliasF32 *>(p)[i]);
    else if constexpr (K == Kind::F64) return float(reinterpret_cast<const AliasF64 *>(p)[i]);
    else return float(swapped<double>(reinterpret_cast<const AliasF64 *>(p)[i]));
}

// The magnitude from which a sample counts as full scale: the largest positive code of an
// integer format (the most negative one lies beyond it), 1.0 for floats.
float fullScale(Kind kind) {
    switch (kind) {
    case Kind::U8:
    case Kind::S8: return 127.0f / 128.0f;
    case Kind::I16:
    case Kind::I16Swap: return 32767.0f / 32768.0f;
    case Kind::I24LE:
    case Kind::I24BE: return 8388607.0f / 8388608.0f;
    default: return 1.0f;
    }
}

// Folds frames [0, count) of p into the per-channel minimum lo[ch] and maximum hi[ch].
// NaN compares false both ways and so never becomes a bound.
template <Kind K>
void foldFrames(const uint8_t *p, size_t count, uint32_t channels, float *lo, float *hi) {
    if (channels == 1) {
        float mn = lo[0], mx = hi[0];
        for (size_t i = 0; i < count; ++i) {
            const float v = load<K>(p, i);
            mn = v < mn ? v : mn;
            mx = v > mx ? v : mx;
        }
        lo[0] = mn;
        hi[0] = mx;
        return;
    }
    size_t i = 0;
    for (size_t f = 0; f < count; ++f)
        for (uint32_t ch = 0; ch < channels; ++ch, ++i) {
            const float v = load<K>(p, i);
            lo[ch] = v < lo[ch] ? v : lo[ch];
            hi[ch] = v > hi[ch] ? v : hi[ch];
        }
}

// The common case, native 16-bit samples of 1, 2, 4 ... 32 channels, in independent lanes so
// that the compiler keeps them in vector registers: most of a long file's overview time is
// spent here. Lane l always holds channel l % channels.
void foldFrames16(const AliasI16 *s, size_t count, uint32_t channels, float *lo, float *hi) {
    constexpr size_t kLanes = 32;
    int16_t mn[kLanes], mx[kLanes];
    for (size_t l = 0; l < kLanes; ++l) {
        mn[l] = 32767;
        mx[l] = -32768;
    }
    const size_t n = count * channels;
    size_t i = 0;
    for (; i + kLanes <= n; i += kLanes)
        for (size_t l = 0; l < kLanes; ++l) {
            const int16_t v = s[i + l];
            mn[l] = v < mn[l] ? v : mn[l];
            mx[l] = v > mx[l] ? v : mx[l];
        }
    for (; i < n; ++i) {
        const size_t l = i % kLanes;
        mn[l] = std::min<int16_t>(mn[l], s[i]);
        mx[l] = std::max<int16_t>(mx[l], s[i]);
    }
    for (size_t l = 0; l < std::min(kLanes, n); ++l) {
        const size_t ch = l % channels;
        lo[ch] = std::min(lo[ch], float(mn[l]) * (1.0f / 32768.0f));
        hi[ch] = std::max(hi[ch], float(mx[l]) * (1.0f / 32768.0f));
    }
}

void fold(Kind kind, const uint8_t *p, size_t count, uint32_t channels, float *lo, float *hi) {
    switch (kind) {
    case Kind::U8: return foldFrames<Kind::U8>(p, count, channels, lo, hi);
    case Kind::S8: return foldFrames<Kind::S8>(p, count, channels, lo, hi);
    case Kind::I16:
        if (32 % channels == 0) return foldFrames16(reinterpret_cast<const AliasI16 *>(p), count, channels, lo, hi);
        return foldFrames<Kind::I16>(p, count, channels, lo, hi);
    case Kind::I16Swap: return foldFrames<Kind::I16Swap>(p, count, channels, lo, hi);
    case Kind::I24LE: return foldFrames<Kind::I24LE>(p, count, channels, lo, hi);
    case Kind::I24BE: return foldFrames<Kind::I24BE>(p, count, channels, lo, hi);
    case Kind::I32: return foldFrames<Kind::I32>(p, count, channels, lo, hi);
    case Kind::I32Swap: return foldFrames<Kind::I32Swap>(p, count, channels, lo, hi);
    case Kind::F32: return foldFrames<Kind::F32>(p, count, channels, lo, hi);
    case Kind::F32Swap: return foldFrames<Kind::F32Swap>(p, count, channels, lo, hi);
    case Kind::F64: return foldFrames<Kind::F64>(p, count, channels, lo, hi);
    case Kind::F64Swap: return foldFrames<Kind::F64Swap>(p, count, channels, lo, hi);
    }
}

float sampleAt(Kind kind, const uint8_t *p, size_t i) {
    switch (kind) {
    case Kind::U8: return load<Kind::U8>(p, i);
    case Kind::S8: return load<Kind::S8>(p, i);
    case Kind::I16: return load<Kind::I16>(p, i);
    case Kind::I16Swap: return load<Kind::I16Swap>(p, i);
    case Kind::I24LE: return load<Kind::I24LE>(p, i);
    case Kind::I24BE: return load<Kind::I24BE>(p, i);
    case Kind::I32: return load<Kind::I32>(p, i);
    case Kind::I32Swap: return load<Kind::I32Swap>(p, i);
    case Kind::F32: return load<Kind::F32>(p, i);
    case Kind::F32Swap: return load<Kind::F32Swap>(p, i);
    case Kind::F64: return load<Kind::F64>(p, i);
    case Kind::F64Swap: return load<Kind::F64Swap>(p, i);
    }
    return 0.0f;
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
    if (columnCount > kMaxColumns) return fail("too many columns");
    std::unique_ptr<AudioFileHandle> file;
    if (AudioFileHandle::Open(path, &file) != kSrkNoErr) return fail("not an audio file that can be read");
    const AudioDataFormat &format = file->DataFormat();
    Kind kind;
    if (!kindOf(format, &kind) || format.bytesPerFrame == 0 || format.channelsPerFrame == 0)
        return fail("sample format not supported");
    const uint32_t bpf = format.bytesPerFrame;
    const uint32_t channels = format.channelsPerFrame;
    const int64_t frames = file->AudioDataByteCount() / bpf;
    const uint32_t laneCount = channels <= kMaxLanes ? channels : 1;

    out->frames = frames;
    out->sampleRate = format.sampleRate;
    out->channels = channels;
    out->peak = 0.0f;
    out->columns.assign(columnCount, WaveformColumn{});
    out->lanes.assign(laneCount, std::vector<WaveformColumn>(columnCount));
    if (frames == 0) return true;

    // When the file has fewer frames than columns, each frame is a bin of its own and a
    // column shows the bin at its start; otherwise the bins are the columns.
    const int64_t n = columnCount;
    const int64_t bins = std::min<int64_t>(n, frames);
    auto binStart = [&](int64_t b) { return int64_t((__int128(b) * frames) / bins); };
    std::vector<WaveformColumn> frameAll;
    std::vector<std::vector<WaveformColumn>> frameLanes;
    if (bins != n) {
        frameAll.assign(size_t(bins), WaveformColumn{});
        frameLanes.assign(laneCount, std::vector<WaveformColumn>(size_t(bins)));
    }
    std::vector<WaveformColumn> &allOut = bins == n ? out->columns : frameAll;
    std::vector<std::vector<WaveformColumn>> &lanesOut = bins == n ? out->lanes : frameLanes;

    // Per channel: the bin's range so far, the current segment's range, the length of the
    // run of full-scale samples that reaches the current sample, and whether the bin holds
    // a run long enough to count as clipping.
    constexpr float kInf = std::numeric_limits<float>::infinity();
    std::vector<float> binLo(channels, kInf), binHi(channels, -kInf), segLo(channels), segHi(channels);
    std::vector<int> run(channels, 0);
    std::vector<uint8_t> clip(channels, 0);
    std::vector<float> laneLo(laneCount), laneHi(laneCount);
    std::vector<uint8_t> laneClip(laneCount);
    const float level = fullScale(kind);

    auto finishBin = [&](int64_t b) {
        std::fill(laneLo.begin(), laneLo.end(), kInf);
        std::fill(laneHi.begin(), laneHi.end(), -kInf);
        std::fill(laneClip.begin(), laneClip.end(), 0);
        for (uint32_t ch = 0; ch < channels; ++ch) {
            const uint32_t lane = laneCount == 1 ? 0 : ch;
            laneLo[lane] = std::min(laneLo[lane], binLo[ch]);
            laneHi[lane] = std::max(laneHi[lane], binHi[ch]);
            laneClip[lane] |= clip[ch];
        }
        float lo = kInf, hi = -kInf;
        bool clipped = false;
        for (uint32_t lane = 0; lane < laneCount; ++lane) {
            WaveformColumn c = unitColumn(laneLo[lane], laneHi[lane]);
            c.clipped = laneClip[lane] != 0;
            lanesOut[lane][size_t(b)] = c;
            lo = std::min(lo, laneLo[lane]);
            hi = std::max(hi, laneHi[lane]);
            clipped = clipped || c.clipped;
        }
        WaveformColumn all = unitColumn(lo, hi);
        all.clipped = clipped;
        allOut[size_t(b)] = all;
        std::fill(binLo.begin(), binLo.end(), kInf);
        std::fill(binHi.begin(), binHi.end(), -kInf);
        std::fill(clip.begin(), clip.end(), 0);
    };

    // Blocks of about 1 MiB, a whole number of frames: never fewer than one frame, and every
    // read is at most one block whatever the width and the channel count.
    const uint32_t blockFrames = std::max<uint32_t>(1, (1u << 20) / bpf);
    const size_t blockBytes = size_t(blockFrames) * bpf;
    std::unique_ptr<double[]> storage(new double[(blockBytes + 7) / 8]);
    auto *buffer = reinterpret_cast<uint8_t *>(storage.get());

    int64_t bin = 0;
    int64_t binEnd = binStart(1);
    for (int64_t blockStart = 0; blockStart < frames && bin < bins; blockStart += blockFrames) {
        if (cancel && cancel->load(std::memory_order_relaxed)) return fail("cancelled");
        const int64_t count = std::min<int64_t>(blockFrames, frames - blockStart);
        const uint32_t want = uint32_t(count * bpf);
        uint32_t bytes = want;
        if (file->ReadBytes(blockStart * bpf, &bytes, buffer) != kSrkNoErr || bytes != want)
            return fail("read failed");
        int64_t pos = blockStart;
        const int64_t blockEnd = blockStart + count;
        while (pos < blockEnd) {
            const int64_t segEnd = std::min(binEnd, blockEnd);
            const uint8_t *seg = buffer + (pos - blockStart) * bpf;
            const size_t segFrames = size_t(segEnd - pos);
            std::fill(segLo.begin(), segLo.end(), kInf);
            std::fill(segHi.begin(), segHi.end(), -kInf);
            fold(kind, seg, segFrames, channels, segLo.data(), segHi.data());
            bool reachesFullScale = false;
            for (uint32_t ch = 0; ch < channels; ++ch) {
                reachesFullScale = reachesFullScale || segHi[ch] >= level || segLo[ch] <= -level;
                binLo[ch] = std::min(binLo[ch], segLo[ch]);
                binHi[ch] = std::max(binHi[ch], segHi[ch]);
            }
            if (reachesFullScale) {
                // Rare: only segments that touch full scale are looked at sample by sample.
                size_t i = 0;
                for (size_t f = 0; f < segFrames; ++f)
                    for (uint32_t ch = 0; ch < channels; ++ch, ++i) {
                        if (std::fabs(sampleAt(kind, seg, i)) >= level) {
                            if (++run[ch] >= kClipRun) clip[ch] = 1;
                        } else {
                            run[ch] = 0;
                        }
                    }
            } else {
                std::fill(run.begin(), run.end(), 0);
            }
            pos = segEnd;
            if (pos == binEnd) {
                finishBin(bin);
                if (++bin == bins) break;
                binEnd = binStart(bin + 1);
            }
        }
    }
    if (bins != n) {
        for (int64_t c = 0; c < n; ++c) {
            const size_t f = size_t((__int128(c) * frames) / n);
            out->columns[size_t(c)] = frameAll[f];
            for (uint32_t lane = 0; lane < laneCount; ++lane) out->lanes[lane][size_t(c)] = frameLanes[lane][f];
        }
    }
    for (const WaveformColumn &c : out->columns) out->peak = std::max({out->peak, -c.min, c.max});
    return true;
}
