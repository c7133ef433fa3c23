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
#include <string>
#include <vector>

#include "../SoundFileBuilder.h"

using namespace fuzzfiles;

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 12) return 0;

    // Any width up to a million, small ones far more often (a wide overview takes long).
    const uint32_t w = le32(data);
    const uint32_t width = 1 + ((w & 0x07FFFFFF) % 1000000 >> ((w >> 27) % 20));
    const std::string &path = holdInMemoryFile(soundFileFrom(data + 4, data + 12, size - 12));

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
