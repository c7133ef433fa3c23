// Audible click-to-sound latency through the whole main-window controller, for each host API
// that has an output here: the default device, and JACK's when a JACK server runs. From the
// browser's single click on a file to the first non-silent frame the device's callback is
// handed, plus the output latency the device reports for the stream (how long that frame
// takes to be heard). A small file (held in memory) and a large one (streamed from disk);
// the sounds go through the program's own routing, which keeps the device's stream open
// and running across clicks (the bench says how often it was opened). The last line is the
// default device's figure.
// usage: srk_bench_click_latency SMALL_FILE LARGE_FILE RUNS
#include "AudioKit.h"
#include "BrowserDelegate.h"
#include "ColumnBrowser.h"
#include "DesktopServices.h"
#include "OutputDevices.h"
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

// A device with a look at what it is handed: notes when the first non-silent frame reaches
// the device's callback (its place inside the buffer counted) after the bench cleared it.
class DeviceProbe : public AudioOutput {
public:
    DeviceProbe(std::unique_ptr<PortAudioOutput> device, DeviceProbe **current)
        : mDevice(std::move(device)), mCurrent(current) {
        mDevice->SetRenderCallback(&DeviceProbe::Pull, this);
        *mCurrent = this;
    }
    ~DeviceProbe() override {
        if (*mCurrent == this)
            *mCurrent = nullptr;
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
    double OutputLatency() const override { return mDevice->OutputLatency(); }
    bool IsAlive() const override { return mDevice->IsAlive(); }
    bool WantsReopen() const override { return mDevice->WantsReopen(); }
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
    DeviceProbe **mCurrent;
};

// PortAudio's devices, each opened with a probe around it; the routing keeps them open.
struct ProbedDevices : OutputDeviceList {
    DeviceProbe *current = nullptr;  // the device opened last
    int opens = 0;
    std::vector<std::string> names() override { return PortAudioOutput::DeviceNames(); }
    std::unique_ptr<AudioOutput> open(const std::string &name) override {
        auto out = PortAudioOutput::Open(name);
        if (!out)
            return nullptr;
        auto probe = std::make_unique<DeviceProbe>(std::move(out), &current);
        ++opens;
        return probe;
    }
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
    ProbedDevices devices;
    OutputRouting::setDeviceList(&devices);
    for (const auto &[api, device] : outputs) {
        double worst = 0.0;
        BrowserDelegate controller;
        // The controller takes the stored choice (none here); the bench chooses the device.
        OutputRouting::setChosenDevice(device);
        devices.opens = 0;
        controller.awakeFromNib();
        // The program opens its device when it starts and the user's first click comes
        // seconds later: a sound server may take a second to take a new stream's frames
        // (a suspended sink resuming), which is not the click's latency.
        for (const auto until = Clock::now() + std::chrono::seconds(2); Clock::now() < until;) {
            app.processEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        int clicks = 0;

        for (const char *path : {argv[1], argv[2]}) {
            const QString file = QFileInfo(QString::fromLocal8Bit(path)).absoluteFilePath();
            std::vector<double> toDevice, audible;
            double latency = 0.0;
            for (int i = 0; i < runs; ++i) {
                if (!controller.setBrowserPath(file)) {
                    std::fprintf(stderr, "cannot select %s in the browser\n", path);
                    return 1;
                }
                if (devices.current)
                    devices.current->mFirstSound = Clock::time_point{};
                const auto start = Clock::now();
                controller.singleClick(controller.browser);
                ++clicks;
                DeviceProbe *current = devices.current;
                if (!current || OutputRouting::fellBack()) {
                    std::fprintf(stderr, "%s: the device does not open\n", api.c_str());
                    return 1;
                }
                const double ms = waitForSound(current, start);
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
        std::printf("%s: the device was opened %d time(s) for %d clicks\n", api.c_str(), devices.opens, clicks);
        std::fflush(stdout);
        std::printf("%s: worst audible median %.3f ms\n", api.c_str(), worst);
        if (device.empty())
            worstDefault = worst;
    }
    std::fflush(stdout);
    OutputRouting::setDeviceList(nullptr);
    std::printf("click-latency value %.3f ms\n", worstDefault);
    Prompter::setShared(nullptr);
    DesktopServices::setShared(nullptr);
    return 0;
}
