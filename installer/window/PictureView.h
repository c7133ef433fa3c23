#pragma once
// The view of welcome and picture steps: the picture unscaled and centred, one image pixel per
// screen pixel, in a frame without background or scroll bars. No picture shows an empty frame.
#include <QScrollArea>

class QLabel;

class PictureView : public QScrollArea {
    Q_OBJECT
public:
    explicit PictureView(const QPixmap &picture, QWidget *parent = nullptr);
    // The picture's on-screen rectangle in the view's viewport (for tests and screenshots).
    QRect pictureRect() const;

private:
    QLabel *image_;
};
