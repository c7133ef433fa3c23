// Audible click-to-sound latency through the whole main-window controller, for each host API
// that has an output here: the default device, and JACK's when a JACK server runs. From the
// browser's single click on a file to the first non-silent frame the device's callback is
// handed, plus the output latency the device reports for the stream (how long that frame
// takes to be heard). A small file (held in memory) and a large one (streamed from disk);
// each click opens the device's stream as the program does. The last line is the default
// device's figure.
// usage: srk_bench_click_latency SMALL_FILE LARGE_FILE RUNS
#include "AudioKit.h"
#include "BrowserDelegate.h"
#include "ColumnBrowser.h"
#include "DesktopServices.h"
#include "PortAudioOutput.h"
#include "Prompter.h"

#include <QApplication>
#include <QFileInfo>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {
using Clock = std::chrono::steady_clock;

// The default device with a look at what it is handed: notes when the first non-silent
// frame reaches the device's callback (its place inside the buffer counted).
class DeviceProbe : public AudioOutput {
public:
    explicit DeviceProbe(std::unique_ptr<PortAudioOutput> device) : mDevice(std::move(device)) {
        mDevice->SetRenderCallback(&DeviceProbe::Pull, this);
    }
    ~DeviceProbe() override {
        mDevice->Stop();
        mDevice->SetRenderCallback(nullptr, nullptr);
    }
    AudioDataFormat StreamFormat() const override { return mDevice->StreamFormat(); }
    SrkStatus Start() override {
        mStopRequested = false;
        mRunning = true;
        return mDevice->Start();
    }
    SrkStatus Stop() override {
        mStopRequested = true;
        const SrkStatus s = mDevice->Stop();
        if (!AudioOutput::InRenderCallback())
            mRunning = false;
        return s;
    }
    double OutputLatency() const { return mDevice->OutputLatency(); }
    std::atomic<Clock::time_point> mFirstSound{Clock::time_point{}};

private:
    static SrkStatus Pull(void *context, float *data, uint32_t frames) {
        auto *self = static_cast<DeviceProbe *>(context);
        const AudioDataFormat f = self->StreamFormat();
        self->Render(data, frames, f.channelsPerFrame);
        if (self->mFirstSound.load() == Clock::time_point{}) {
            const size_t samples = size_t(frames) * f.channelsPerFrame;
            for (size_t i = 0; i < samples; ++i)
                if (data[i] != 0.0f) {
                    const double offset = double(i / f.channelsPerFrame) / f.sampleRate;
                    self->mFirstSound = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                                           std::chrono::duration<double>(offset));
                    break;
                }
        }
        return kSrkNoErr;
    }
    std::unique_ptr<PortAudioOutput> mDevice;
};

double waitForSound(DeviceProbe *out, Clock::time_point start) {
    while (out->mFirstSound.load() == Clock::time_point{}) {
        if (Clock::now() - start > std::chrono::seconds(5))
            return -1.0;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return std::chrono::duration<double, std::milli>(out->mFirstSound.load() - start).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}
}  // namespace

int main(int argc, char **argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc != 4) {
        std::fprintf(stderr, "usage: srk_bench_click_latency SMALL_FILE LARGE_FILE RUNS\n");
        return 2;
    }
    const int runs = std::max(1, std::atoi(argv[3]));
    RecordingPrompter prompts;
    RecordingDesktopServices desktop;
    Prompter::setShared(&prompts);
    DesktopServices::setShared(&desktop);

    // The outputs measured: the default device, then JACK's first output when a server runs.
    std::vector<std::pair<std::string, std::string>> outputs = {{"default", std::string()}};
    for (const std::string &name : PortAudioOutput::DeviceNames())
        if (name.find("(JACK Audio Connection Kit)") != std::string::npos) {
            outputs.push_back({"JACK", name});
            break;
        }
    double worstDefault = 0.0;
    for (const auto &[api, device] : outputs) {
        double worst = 0.0;
        BrowserDelegate controller;
        DeviceProbe *current = nullptr;
        bool noDevice = false;
        controller.setSoundFactory([&, name = device](const std::string &path) -> std::unique_ptr<AudioKit> {
            auto out = PortAudioOutput::Open(name);
            if (!out) {
                noDevice = true;
                return nullptr;
            }
            auto probe = std::make_unique<DeviceProbe>(std::move(out));
            current = probe.get();
            return AudioKit::initWithOutput(path, std::move(probe));
        });
        controller.awakeFromNib();

        for (const char *path : {argv[1], argv[2]}) {
            const QString file = QFileInfo(QString::fromLocal8Bit(path)).absoluteFilePath();
            std::vector<double> toDevice, audible;
            double latency = 0.0;
            for (int i = 0; i < runs; ++i) {
                if (!controller.setBrowserPath(file)) {
                    std::fprintf(stderr, "cannot select %s in the browser\n", path);
                    return 1;
                }
                current = nullptr;
                const auto start = Clock::now();
                controller.singleClick(controller.browser);
                if (noDevice) {
                    std::fprintf(stderr, "%s: no sound device opens\n", api.c_str());
                    return 1;
                }
                const double ms = current ? waitForSound(current, start) : -1.0;
                if (ms < 0) {
                    std::fprintf(stderr, "%s: %s: no sound came out after the click\n", api.c_str(), path);
                    return 1;
                }
                latency = current->OutputLatency() * 1000.0;
                toDevice.push_back(ms);
                audible.push_back(ms + latency);
                controller.play(false);
                app.processEvents();
            }
            const double m = median(audible);
            worst = std::max(worst, m);
            std::printf("%s%s%s: %s (%lld bytes): click to the device median %.2f ms (max %.2f), device output latency "
                        "%.2f ms, audible median %.2f ms (max %.2f); latency asked %.0f ms\n",
                        api.c_str(), device.empty() ? "" : " ", device.c_str(),
                        QFileInfo(file).fileName().toLocal8Bit().constData(), (long long)QFileInfo(file).size(),
                        median(toDevice), *std::max_element(toDevice.begin(), toDevice.end()), latency, m,
                        *std::max_element(audible.begin(), audible.end()), PortAudioOutput::RequestedLatency() * 1000.0);
        }
        std::fflush(stdout);
        std::printf("%s: worst audible median %.3f ms\n", api.c_str(), worst);
        if (device.empty())
            worstDefault = worst;
    }
    std::fflush(stdout);
    std::printf("click-latency value %.3f ms\n", worstDefault);
    Prompter::setShared(nullptr);
    DesktopServices::setShared(nullptr);
    return 0;
}
