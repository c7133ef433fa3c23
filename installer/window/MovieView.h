#pragma once
// The movie step's view: the movie (QtMultimedia) filling a frame like the picture view's, with
// a control bar (play/pause, position, time) shown only when the step asks for it.
#include <QUrl>
#include <QWidget>

class QAudioOutput;
class QLabel;
class QMediaPlayer;
class QPushButton;
class QSlider;
class QVideoSink;
class VideoPicture;

class MovieView : public QWidget {
    Q_OBJECT
public:
    // The movie is opened now and kept for the whole run; it plays only when shown.
    MovieView(const QString &moviePath, bool showController, QWidget *parent = nullptr);
    // The step begins: rewind, and play when `autoplay` (else hold the first picture).
    void begin(bool autoplay);
    // The step's view leaves the box: stop playing.
    void stop();
    QMediaPlayer *player() const { return player_; }
    QWidget *controllerBar() const { return bar_; }
    QWidget *videoWidget() const;
    // The picture shown now (null before the first one).
    QImage currentPicture() const;

private:
    void updateTime();

    QMediaPlayer *player_;
    QAudioOutput *audio_;
    VideoPicture *video_;
    QVideoSink *sink_;
    QWidget *bar_;
    QPushButton *playButton_;
    QSlider *position_;
    QLabel *time_;
    bool holdFirstPicture_ = false;
};
