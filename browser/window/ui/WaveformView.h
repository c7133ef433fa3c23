#pragma once
// The waveform overview of the current file, drawn above the information area, with a
// playhead that follows playback: a lane per channel (up to eight), scaled to the file's
// peak (printed in dB), clipped runs in red, and a time ruler below. The overview is computed on a worker thread, one per
// request, and kept for the session (per file, width and modification); a click asks the
// controller to play from the frame under the pointer.
#include "WaveformOverview.h"

#include <QElapsedTimer>
#include <QHash>
#include <QString>
#include <QWidget>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

class QTimer;

class WaveformView : public QWidget {
    Q_OBJECT
public:
    explicit WaveformView(QWidget *parent = nullptr);
    ~WaveformView() override;

    // Shows the overview of path: at once when the session already has it, else as soon as
    // the worker has it. An empty path clears the view. Main thread.
    void setFile(const QString &path);
    QString file() const { return file_; }
    // The overview shown (empty while it is being computed).
    const WaveformOverview &overview() const { return overview_; }
    bool hasOverview() const { return ready_; }
    // Milliseconds from the request to the overview shown, for the last one shown.
    qint64 lastLatencyMs() const { return lastLatencyMs_; }

    // Where the playhead is read from: the frame being played, or a negative number when
    // nothing plays. Polled on the main thread while the playhead runs.
    void setPositionSource(std::function<double()> source) { positionSource_ = std::move(source); }
    // Starts or stops following the position (the playhead stays where it was last drawn
    // while stopped, and is hidden when the source reports nothing).
    void setFollowing(bool follow);
    // The x of the playhead as last drawn; -1 when none is shown.
    double playheadX() const { return playheadX_; }
    // The frame under column x of the overview shown.
    int64_t frameAt(int x) const;

    // A short message drawn over the view until the next file, such as a file that cannot
    // be played.
    void showMessage(const QString &text);
    QString message() const { return message_; }

    // Called with the frame under a click on the overview.
    std::function<void(int64_t frame)> onClick;

signals:
    // The overview of the current file is shown.
    void overviewShown();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void request();
    void updatePlayhead();
    QString cacheKey(const QString &path, int columns) const;
    // The lanes as drawn at the current width (rescaled and joined), made when needed.
    const std::vector<std::vector<WaveformColumn>> &shownLanes();

    QString file_;
    WaveformOverview overview_;
    QString overviewFile_;  // the file overview_ belongs to
    bool ready_ = false;
    QString failed_;
    QString message_;
    std::vector<std::vector<WaveformColumn>> shown_;
    int shownWidth_ = -1;  // the width shown_ was made for; -1 when it is to be made again
    QHash<QString, std::shared_ptr<const WaveformOverview>> cache_;
    std::shared_ptr<std::atomic<bool>> cancel_;
    QTimer *playheadTimer_ = nullptr;
    QTimer *resizeTimer_ = nullptr;
    std::function<double()> positionSource_;
    double playheadX_ = -1.0;
    uint64_t generation_ = 0;
    QElapsedTimer requested_;
    qint64 lastLatencyMs_ = -1;
};
