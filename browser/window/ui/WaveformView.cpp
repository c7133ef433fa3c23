#include "WaveformView.h"

#include "SrkUtils.h"
#include "WaveformLayout.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QTimer>

#include <cmath>
#include <thread>

WaveformView::WaveformView(QWidget *parent) : QWidget(parent) {
    setMinimumHeight(64);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
    setToolTip(tr("Click to play from here"));
    // The playhead moves every 20 ms: smooth to the eye, and cheap (it repaints a strip).
    playheadTimer_ = new QTimer(this);
    playheadTimer_->setTimerType(Qt::PreciseTimer);
    playheadTimer_->setInterval(20);
    connect(playheadTimer_, &QTimer::timeout, this, &WaveformView::updatePlayhead);
    // A new width is computed once the window has stopped changing size.
    resizeTimer_ = new QTimer(this);
    resizeTimer_->setSingleShot(true);
    resizeTimer_->setInterval(150);
    connect(resizeTimer_, &QTimer::timeout, this, &WaveformView::request);
}

WaveformView::~WaveformView() {
    if (cancel_)
        cancel_->store(true);
}

QString WaveformView::cacheKey(const QString &path, int columns) const {
    // A file changed on disk (rewritten rate, replaced) gets a new overview.
    const QFileInfo info(path);
    return QStringLiteral("%1\n%2\n%3\n%4")
        .arg(path)
        .arg(columns)
        .arg(info.size())
        .arg(info.lastModified().toMSecsSinceEpoch());
}

void WaveformView::setFile(const QString &path) {
    file_ = path;
    playheadX_ = -1.0;
    message_.clear();
    request();
}

void WaveformView::showMessage(const QString &text) {
    message_ = text;
    update();
}

const std::vector<std::vector<WaveformColumn>> &WaveformView::shownLanes() {
    if (shownWidth_ != width()) {
        shown_.clear();
        for (const auto &lane : overview_.lanes)
            shown_.push_back(waveform::joined(waveform::rescaled(lane, width())));
        shownWidth_ = width();
    }
    return shown_;
}

void WaveformView::request() {
    ++generation_;
    requested_.start();
    if (cancel_)
        cancel_->store(true);
    cancel_.reset();
    failed_.clear();
    const int columns = std::max(1, width());
    if (file_.isEmpty()) {
        ready_ = false;
        overview_ = WaveformOverview{};
        shownWidth_ = -1;
        overviewFile_.clear();
        update();
        return;
    }
    const QString key = cacheKey(file_, columns);
    if (const auto hit = cache_.value(key)) {
        overview_ = *hit;
        shownWidth_ = -1;
        overviewFile_ = file_;
        ready_ = true;
        update();
        lastLatencyMs_ = requested_.elapsed();
        emit overviewShown();
        return;
    }
    // Until the new overview arrives an old one of the same file (another width) stays;
    // one of another file is not shown.
    if (overviewFile_ != file_)
        ready_ = false;
    update();
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    cancel_ = cancel;
    const uint64_t generation = generation_;
    const std::string native = SrkUtils::nativePath(file_);
    QPointer<WaveformView> self(this);
    std::thread([self, cancel, generation, key, native, columns] {
        auto result = std::make_shared<WaveformOverview>();
        std::string error;
        const bool ok = WaveformOverview::compute(native, uint32_t(columns), result.get(), &error, cancel.get());
        if (cancel->load())
            return;
        QMetaObject::invokeMethod(
            qApp,
            [self, generation, key, ok, result, error] {
                if (!self || self->generation_ != generation)
                    return;
                self->cancel_.reset();
                if (!ok) {
                    self->failed_ = QString::fromStdString(error);
                    self->update();
                    return;
                }
                self->cache_.insert(key, result);
                self->overview_ = *result;
                self->shownWidth_ = -1;
                self->overviewFile_ = self->file_;
                self->ready_ = true;
                self->update();
                self->lastLatencyMs_ = self->requested_.elapsed();
                emit self->overviewShown();
            },
            Qt::QueuedConnection);
    }).detach();
}

int64_t WaveformView::frameAt(int x) const {
    // The overview is drawn across the whole width, whatever width it was computed for.
    if (!ready_ || overview_.frames <= 0 || width() <= 0)
        return 0;
    const int64_t f = int64_t(std::floor(double(x) * double(overview_.frames) / double(width())));
    return std::clamp<int64_t>(f, 0, overview_.frames - 1);
}

void WaveformView::setFollowing(bool follow) {
    if (follow) {
        playheadTimer_->start();
        updatePlayhead();
    } else {
        playheadTimer_->stop();
        updatePlayhead();
    }
}

void WaveformView::updatePlayhead() {
    double x = -1.0;
    if (positionSource_ && ready_ && overview_.frames > 0) {
        const double frame = positionSource_();
        if (frame >= 0.0)
            x = frame / double(overview_.frames) * double(width());
    }
    if (x == playheadX_)
        return;
    // Repaint only the strips the old and the new playhead cover.
    const auto strip = [this](double at) { return QRect(int(std::floor(at)) - 2, 0, 5, height()); };
    if (playheadX_ >= 0.0)
        update(strip(playheadX_));
    playheadX_ = x;
    if (playheadX_ >= 0.0)
        update(strip(playheadX_));
}

void WaveformView::paintEvent(QPaintEvent *event) {
    QPainter p(this);
    p.setClipRect(event->rect());
    const QPalette pal = palette();
    p.fillRect(rect(), pal.color(QPalette::Base));
    QFont small = font();
    small.setPointSizeF(std::max(6.0, small.pointSizeF() * 0.8));
    const QFontMetrics fm(small);
    // Centred text on a plain box, so that no line runs through it.
    const auto boxedText = [&](const QString &text, const QColor &color) {
        const QRect r = fm.boundingRect(text).adjusted(-6, -3, 6, 3);
        const QRect box(QPoint((width() - r.width()) / 2, (height() - r.height()) / 2), r.size());
        p.fillRect(box, pal.color(QPalette::Base));
        p.setFont(small);
        p.setPen(color);
        p.drawText(box, Qt::AlignCenter, text);
    };
    if (ready_) {
        const auto &lanes = shownLanes();
        const int rulerHeight = fm.height() + 4;
        const int laneCount = std::max<int>(1, int(lanes.size()));
        const double laneHeight = double(height() - rulerHeight) / laneCount;
        const double gain = waveform::displayGain(overview_.peak);
        const QColor wave = pal.color(QPalette::Highlight);
        const QColor clipped(220, 30, 30);
        const int from = std::max(0, event->rect().left());
        const int to = std::min(width(), event->rect().right() + 1);
        for (int lane = 0; lane < int(lanes.size()); ++lane) {
            const double top = lane * laneHeight;
            const double mid = top + laneHeight / 2.0;
            const double half = laneHeight / 2.0 - 1.0;
            if (lane > 0) {
                p.setPen(pal.color(QPalette::Mid));
                p.drawLine(0, int(top), width(), int(top));
            }
            p.setPen(pal.color(QPalette::Midlight));
            p.drawLine(0, int(mid), width(), int(mid));
            const auto &columns = lanes[size_t(lane)];
            const int laneTop = int(std::ceil(top)), laneBottom = int(std::floor(top + laneHeight)) - 1;
            for (int x = from; x < std::min(to, int(columns.size())); ++x) {
                const WaveformColumn &c = columns[size_t(x)];
                // Outward rounding: neighbours that meet halfway share a pixel.
                const int y0 = std::clamp(int(std::floor(mid - double(c.max) * gain * half)), laneTop, laneBottom);
                const int y1 = std::clamp(int(std::ceil(mid - double(c.min) * gain * half)), laneTop, laneBottom);
                p.setPen(c.clipped ? clipped : wave);
                p.drawLine(x, y0, x, std::max(y0, y1));
            }
            // A red bar along the lane's top over each clipped run, visible however short.
            for (const waveform::ColumnRun &run : waveform::clippedRuns(columns))
                if (run.last >= from && run.first < to)
                    p.fillRect(QRect(run.first, laneTop, run.last - run.first + 1, 3), clipped);
        }
        // The time ruler.
        const int rulerTop = height() - rulerHeight;
        p.setPen(pal.color(QPalette::Mid));
        p.drawLine(0, rulerTop, width(), rulerTop);
        p.setFont(small);
        const double seconds = overview_.sampleRate > 0.0 ? double(overview_.frames) / overview_.sampleRate : 0.0;
        for (const waveform::Tick &t : waveform::rulerTicks(seconds, width(), fm.horizontalAdvance(QStringLiteral("00:00:00")) + 12)) {
            const int x = std::min(width() - 1, int(std::lround(t.x)));
            p.setPen(pal.color(QPalette::Mid));
            p.drawLine(x, rulerTop, x, rulerTop + 4);
            const int w = fm.horizontalAdvance(t.label);
            if (x + 3 + w <= width()) {
                p.setPen(pal.color(QPalette::PlaceholderText));
                p.drawText(QPoint(x + 3, height() - fm.descent() - 1), t.label);
            }
        }
        // The peak the lanes are scaled to.
        const QString peak = waveform::peakLabel(overview_.peak);
        const QRect pr = fm.boundingRect(peak).adjusted(-4, -1, 4, 1);
        const QRect peakBox(QPoint(width() - pr.width() - 2, 2), pr.size());
        QColor back = pal.color(QPalette::Base);
        back.setAlpha(200);
        p.fillRect(peakBox, back);
        p.setPen(pal.color(QPalette::PlaceholderText));
        p.drawText(peakBox, Qt::AlignCenter, peak);
    } else if (!file_.isEmpty() && message_.isEmpty()) {
        boxedText(failed_.isEmpty() ? tr("Reading the waveform…") : tr("No waveform"), pal.color(QPalette::PlaceholderText));
    }
    if (!message_.isEmpty())
        boxedText(message_, pal.color(QPalette::Text));
    if (playheadX_ >= 0.0) {
        p.setPen(QPen(QColor(220, 40, 40), 2));
        p.drawLine(QPointF(playheadX_, 0), QPointF(playheadX_, height()));
    }
}

void WaveformView::mousePressEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton || !ready_ || overview_.frames <= 0) {
        QWidget::mousePressEvent(event);
        return;
    }
    const int x = std::clamp(int(event->position().x()), 0, width() - 1);
    if (onClick)
        onClick(frameAt(x));
}

void WaveformView::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    // The overview shown is drawn rescaled to the new width at once; the exact one for this
    // width follows once the window has stopped changing size.
    shownWidth_ = -1;
    if (!file_.isEmpty() && overview_.columns.size() != size_t(std::max(1, width())))
        resizeTimer_->start();
}
