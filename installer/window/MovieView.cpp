#include "MovieView.h"

#include "DesktopPalette.h"

#include <QAudioOutput>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMediaPlayer>
#include <QPushButton>
#include <QSlider>
#include <QStyle>
#include <QVBoxLayout>
#include <QPainter>
#include <QVideoFrame>
#include <QVideoSink>

namespace {
QString clock(qint64 ms) {
    const qint64 s = ms / 1000;
    return QStringLiteral("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
}
}  // namespace

// Paints the movie's frames itself, scaled to fit and centred on black, so that the movie shows
// on every display, with or without OpenGL.
class VideoPicture : public QWidget {
public:
    explicit VideoPicture(QWidget *parent) : QWidget(parent) {
        setAttribute(Qt::WA_OpaquePaintEvent);
        setMinimumSize(64, 48);
    }
    void setPicture(const QImage &picture) {
        picture_ = picture;
        update();
    }
    const QImage &picture() const { return picture_; }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.fillRect(rect(), Qt::black);
        if (picture_.isNull()) return;
        const QSize s = picture_.size().scaled(size(), Qt::KeepAspectRatio);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(QRect(QPoint((width() - s.width()) / 2, (height() - s.height()) / 2), s), picture_);
    }

private:
    QImage picture_;
};

MovieView::MovieView(const QString &moviePath, bool showController, QWidget *parent)
    : QWidget(parent), player_(new QMediaPlayer(this)), audio_(new QAudioOutput(this)),
      video_(new VideoPicture(this)), sink_(new QVideoSink(this)), bar_(new QWidget(this)) {
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(1, 1, 1, 1);
    column->setSpacing(0);
    column->addWidget(video_, 1);
    column->addWidget(bar_);
    setStyleSheet(desktop_palette::isDark(palette()) ? QStringLiteral("MovieView { border: 1px solid rgba(255,255,255,70); }")
                                                     : QStringLiteral("MovieView { border: 1px solid rgba(0,0,0,70); }"));
    setAttribute(Qt::WA_StyledBackground, false);

    auto *row = new QHBoxLayout(bar_);
    row->setContentsMargins(6, 4, 6, 4);
    playButton_ = new QPushButton(bar_);
    playButton_->setIcon(style()->standardIcon(QStyle::SP_MediaPlay));
    playButton_->setAccessibleName(QStringLiteral("Play"));
    playButton_->setFocusPolicy(Qt::NoFocus);
    position_ = new QSlider(Qt::Horizontal, bar_);
    position_->setFocusPolicy(Qt::NoFocus);
    time_ = new QLabel(clock(0), bar_);
    row->addWidget(playButton_);
    row->addWidget(position_, 1);
    row->addWidget(time_);
    bar_->setVisible(showController);

    player_->setAudioOutput(audio_);
    player_->setVideoSink(sink_);
    connect(sink_, &QVideoSink::videoFrameChanged, this, [this](const QVideoFrame &frame) {
        if (!frame.isValid()) return;
        const QImage picture = frame.toImage();
        if (picture.isNull()) return;
        video_->setPicture(picture);
        if (holdFirstPicture_) {
            holdFirstPicture_ = false;
            // Paused where the first picture came (seeking back would clear it on some back ends).
            player_->pause();
            audio_->setMuted(false);
        }
    });
    if (QFileInfo(moviePath).isFile()) player_->setSource(QUrl::fromLocalFile(moviePath));

    connect(playButton_, &QPushButton::clicked, this, [this] {
        if (player_->playbackState() == QMediaPlayer::PlayingState)
            player_->pause();
        else
            player_->play();
    });
    connect(player_, &QMediaPlayer::playbackStateChanged, this, [this](QMediaPlayer::PlaybackState s) {
        const bool playing = s == QMediaPlayer::PlayingState;
        playButton_->setIcon(style()->standardIcon(playing ? QStyle::SP_MediaPause : QStyle::SP_MediaPlay));
        playButton_->setAccessibleName(playing ? QStringLiteral("Pause") : QStringLiteral("Play"));
    });
    connect(player_, &QMediaPlayer::durationChanged, this, [this](qint64 d) {
        position_->setRange(0, int(d));
        updateTime();
    });
    connect(player_, &QMediaPlayer::positionChanged, this, [this](qint64 p) {
        if (!position_->isSliderDown()) position_->setValue(int(p));
        updateTime();
    });
    connect(position_, &QSlider::sliderMoved, player_, [this](int v) { player_->setPosition(v); });
}

QWidget *MovieView::videoWidget() const { return video_; }
QImage MovieView::currentPicture() const { return video_->picture(); }

void MovieView::updateTime() {
    time_->setText(QStringLiteral("%1 / %2").arg(clock(player_->position()), clock(player_->duration())));
}

void MovieView::begin(bool autoplay) {
    if (player_->source().isEmpty()) return;
    player_->setPosition(0);
    audio_->setMuted(false);
    if (autoplay) {
        holdFirstPicture_ = false;
        player_->play();
    } else {
        // Not every media back end shows a picture while paused: play silently until the first
        // picture arrives, then pause at the start.
        holdFirstPicture_ = true;
        audio_->setMuted(true);
        player_->play();
    }
}

void MovieView::stop() {
    holdFirstPicture_ = false;
    audio_->setMuted(false);
    if (player_->playbackState() != QMediaPlayer::StoppedState) player_->stop();
}
