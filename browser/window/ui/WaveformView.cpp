#include "WaveformView.h"

#include "SrkUtils.h"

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
    request();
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
        overviewFile_.clear();
        update();
        return;
    }
    const QString key = cacheKey(file_, columns);
    if (const auto hit = cache_.value(key)) {
        overview_ = *hit;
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
                self->overviewFile_ = self->file_;
                self->ready_ = true;
                self->update();
                self->lastLatencyMs_ = self->requested_.elapsed();
                emit self->overviewShown();
            },
            Qt::QueuedConnection);
    }).detach();
}

int64_t WaveformView::frameAt(int x) const { return ready_ ? overview_.frameAtColumn(double(x)) : 0; }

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
            x = frame / double(overview_.frames) * double(overview_.columns.size());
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
    const double mid = height() / 2.0;
    const double half = height() / 2.0 - 2.0;
    if (ready_) {
        p.setPen(pal.color(QPalette::Highlight));
        const int from = std::max(0, event->rect().left());
        const int to = std::min(int(overview_.columns.size()), event->rect().right() + 1);
        for (int x = from; x < to; ++x) {
            const WaveformColumn &c = overview_.columns[size_t(x)];
            const int top = int(std::lround(mid - double(c.max) * half));
            const int bottom = int(std::lround(mid - double(c.min) * half));
            p.drawLine(x, top, x, std::max(top, bottom));
        }
    } else if (!file_.isEmpty()) {
        p.setPen(pal.color(QPalette::PlaceholderText));
        p.drawText(rect(), Qt::AlignCenter, failed_.isEmpty() ? tr("Reading the waveform…") : tr("No waveform"));
    }
    p.setPen(pal.color(QPalette::Mid));
    p.drawLine(0, int(mid), width(), int(mid));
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
    const int x = std::clamp(int(event->position().x()), 0, int(overview_.columns.size()) - 1);
    if (onClick)
        onClick(frameAt(x));
}

void WaveformView::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    if (!file_.isEmpty() && overview_.columns.size() != size_t(std::max(1, width())))
        resizeTimer_->start();
}
