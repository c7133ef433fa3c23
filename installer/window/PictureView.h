#pragma once
// The view of welcome and picture steps: the picture unscaled and centred, one image pixel per
// screen pixel, inside a one-line frame without background or scroll bars; a picture larger
// than the view is cropped around its centre. Without a picture the view shows its text (the
// welcome step's greeting), so the box is never empty.
#include <QFrame>
#include <QPixmap>

class PictureView : public QFrame {
    Q_OBJECT
public:
    explicit PictureView(const QPixmap &picture, QWidget *parent = nullptr);
    // The picture's on-screen rectangle in the view (for tests and screenshots); empty without one.
    QRect pictureRect() const;
    // Shown, as plain text, when there is no picture.
    void setText(const QString &text);
    const QString &text() const { return text_; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QPixmap picture_;
    QString text_;
};
