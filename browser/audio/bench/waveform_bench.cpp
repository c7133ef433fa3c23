// The waveform overview of a 10-minute 16-bit stereo WAVE file (800 columns, as the window
// asks for it) against `sox FILE -n stat`, which reads the same file once and reports its
// levels. Alternating runs, caches warm, median of 5; prints "waveform ratio R" last.
#include "WaveformOverview.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

extern char **environ;

namespace {
using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start) { return std::chrono::duration<double, std::milli>(Clock::now() - start).count(); }

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double timeProcess(const std::vector<std::string> &argv) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char *> args;
    for (const std::string &a : argv) args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    const auto start = Clock::now();
    pid_t pid;
    const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    const double ms = msSince(start);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? ms : -1;
}

// Ten minutes of a swelling tone with some noise, 16-bit stereo WAVE: every column has
// something to find.
bool makeFile(const std::string &path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && st.st_size > 100'000'000) return true;
    const uint32_t rate = 44100, frames = 600 * rate, dataBytes = frames * 4;
    std::string header;
    auto u32 = [&header](uint32_t v) { for (int i = 0; i < 4; ++i) header += char((v >> (8 * i)) & 0xff); };
    auto u16 = [&header](uint16_t v) { header += char(v & 0xff); header += char(v >> 8); };
    header += "RIFF";
    u32(36 + dataBytes);
    header += "WAVEfmt ";
    u32(16); u16(1); u16(2); u32(rate); u32(rate * 4); u16(4); u16(16);
    header += "data";
    u32(dataBytes);
    FILE *f = std::fopen((path + ".part").c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(header.data(), 1, header.size(), f) == header.size();
    std::vector<int16_t> block(2 * rate);
    uint32_t noise = 1;
    for (uint32_t done = 0; ok && done < frames; done += rate) {
        for (uint32_t i = 0; i < rate; ++i) {
            const double t = double(done + i) / rate;
            noise = noise * 1664525u + 1013904223u;
            const double v = 0.6 * std::sin(t * 0.05) * std::sin(2 * M_PI * 220.0 * t) +
                             0.05 * (int(noise >> 16) - 32768) / 32768.0;
            block[2 * i] = int16_t(v * 32767);
            block[2 * i + 1] = int16_t(-v * 30000);
        }
        ok = std::fwrite(block.data(), 2, block.size(), f) == block.size();
    }
    ok = std::fclose(f) == 0 && ok;
    return ok && ::rename((path + ".part").c_str(), path.c_str()) == 0;
}
}  // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: srk_bench_waveform WORK_FOLDER\n");
        return 2;
    }
    const std::string path = std::string(argv[1]) + "/waveform-10min.wav";
    if (!makeFile(path)) {
        std::fprintf(stderr, "waveform: cannot write %s\n", path.c_str());
        return 1;
    }
    const std::vector<std::string> sox = {"sox", path, "-n", "stat"};
    if (timeProcess(sox) < 0) {
        std::fprintf(stderr, "waveform: sox is not available\n");
        return 1;
    }
    auto ours = [&] {
        WaveformOverview overview;
        const auto start = Clock::now();
        if (!WaveformOverview::compute(path, 800, &overview)) return -1.0;
        return msSince(start);
    };
    ours();
    std::vector<double> a, b;
    for (int round = 0; round < 5; ++round) {
        a.push_back(ours());
        b.push_back(timeProcess(sox));
    }
    std::printf("waveform: 10-minute stereo 16-bit file, 800 columns: ours %.1f ms, sox stat %.1f ms (medians of 5)\n",
                median(a), median(b));
    std::printf("waveform ratio %.3f\n", median(a) / median(b));
    return 0;
}
