// The tool session's stream as any bytes, read by both sides and cut in two at every place the
// input's first byte chooses: the reader never crashes, and where the whole input reads without
// failing, the cut reads to the same messages.
#include "SessionStream.h"

#include <cstdint>
#include <cstdlib>

namespace {
std::vector<SessionMessage> readIn(SessionReader::Side side, const char *data, qsizetype size, qsizetype cut, bool *failed) {
    SessionReader reader(side);
    std::vector<SessionMessage> out;
    reader.feed(data, std::min(cut, size));
    while (auto m = reader.next())
        out.push_back(*m);
    if (cut < size)
        reader.feed(data + cut, size - cut);
    while (auto m = reader.next()) {
        if (m->kind == SessionMessage::Kind::Progress)
            (void)parseSessionProgress(m->payload);
        out.push_back(*m);
    }
    *failed = reader.failed();
    return out;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0)
        return 0;
    const char *bytes = reinterpret_cast<const char *>(data) + 1;
    const qsizetype n = qsizetype(size - 1);
    const qsizetype cut = n ? data[0] % (n + 1) : 0;
    for (const auto side : {SessionReader::Side::Tool, SessionReader::Side::Installer}) {
        bool wholeFailed = false, cutFailed = false;
        const auto whole = readIn(side, bytes, n, n, &wholeFailed);
        const auto pieces = readIn(side, bytes, n, cut, &cutFailed);
        if (!wholeFailed && !cutFailed) {
            if (whole.size() != pieces.size())
                std::abort();
            for (size_t i = 0; i < whole.size(); ++i)
                if (whole[i].kind != pieces[i].kind || whole[i].payload != pieces[i].payload)
                    std::abort();
        }
    }
    return 0;
}
