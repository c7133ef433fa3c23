#include "WaveformLayout.h"

#include <algorithm>
#include <cmath>

namespace waveform {

double displayGain(float peak) {
    if (!(peak > 0.0f))
        return 1.0;
    return std::min(kMaxGain, 1.0 / double(peak));
}

QString peakLabel(float peak) {
    if (!(peak > 0.0f))
        return QStringLiteral("Silent");
    // One decimal; -0.0 is shown as 0.0.
    const double db = 20.0 * std::log10(double(std::min(peak, 1.0f)));
    return QStringLiteral("Peak %1 dB").arg(db > -0.05 ? 0.0 : db, 0, 'f', 1);
}

std::vector<WaveformColumn> joined(const std::vector<WaveformColumn> &columns) {
    std::vector<WaveformColumn> out = columns;
    const size_t n = columns.size();
    for (size_t i = 0; i < n; ++i) {
        const WaveformColumn &c = columns[i];
        for (const size_t j : {i - 1, i + 1}) {
            if (j >= n)  // i - 1 wraps for i == 0
                continue;
            const WaveformColumn &nb = columns[j];
            if (nb.max < c.min)
                out[i].min = std::min(out[i].min, (nb.max + c.min) / 2.0f);
            else if (nb.min > c.max)
                out[i].max = std::max(out[i].max, (nb.min + c.max) / 2.0f);
        }
    }
    return out;
}

std::vector<ColumnRun> clippedRuns(const std::vector<WaveformColumn> &columns) {
    std::vector<ColumnRun> runs;
    for (int i = 0; i < int(columns.size()); ++i) {
        if (!columns[size_t(i)].clipped)
            continue;
        if (!runs.empty() && runs.back().last == i - 1)
            runs.back().last = i;
        else
            runs.push_back({i, i});
    }
    return runs;
}

std::vector<WaveformColumn> rescaled(const std::vector<WaveformColumn> &columns, int width) {
    if (width <= 0)
        return {};
    const int64_t n = int64_t(columns.size());
    if (n == 0)
        return std::vector<WaveformColumn>(static_cast<size_t>(width));
    if (n == width)
        return columns;
    std::vector<WaveformColumn> out(static_cast<size_t>(width));
    for (int64_t x = 0; x < width; ++x) {
        const int64_t a = x * n / width;
        const int64_t b = std::max((x + 1) * n / width, a + 1);
        WaveformColumn u = columns[size_t(a)];
        for (int64_t i = a + 1; i < b; ++i) {
            const WaveformColumn &c = columns[size_t(i)];
            u.min = std::min(u.min, c.min);
            u.max = std::max(u.max, c.max);
            u.clipped = u.clipped || c.clipped;
        }
        out[size_t(x)] = u;
    }
    return out;
}

QString tickLabel(double seconds, double step) {
    if (step < 1.0) {
        const int decimals = std::clamp(int(std::ceil(-std::log10(step) - 1e-9)), 1, 3);
        return QStringLiteral("%1 s").arg(seconds, 0, 'f', decimals);
    }
    const long long total = std::llround(seconds);
    const long long h = total / 3600, m = (total / 60) % 60, s = total % 60;
    if (h > 0)
        return QString::asprintf("%lld:%02lld:%02lld", h, m, s);
    return QString::asprintf("%lld:%02lld", m, s);
}

std::vector<Tick> rulerTicks(double lengthSeconds, int width, int minSpacing) {
    std::vector<Tick> ticks;
    if (!(lengthSeconds > 0.0) || !std::isfinite(lengthSeconds) || width <= 0)
        return ticks;
    const double pxPerSecond = double(width) / lengthSeconds;
    static const double kSteps[] = {0.001, 0.002, 0.005, 0.01, 0.02, 0.05, 0.1, 0.2, 0.5, 1, 2, 5, 10,
                                    15, 30, 60, 120, 300, 600, 900, 1800, 3600, 7200, 18000, 36000};
    double step = 0.0;
    for (const double s : kSteps)
        if (s * pxPerSecond >= double(minSpacing)) {
            step = s;
            break;
        }
    if (step == 0.0)
        return ticks;  // longer than any step allows at this width: the ends say enough
    for (long long k = 0;; ++k) {
        const double t = double(k) * step;
        if (t > lengthSeconds + step * 1e-9)
            break;
        ticks.push_back({t * pxPerSecond, t, tickLabel(t, step)});
    }
    return ticks;
}

}  // namespace waveform
