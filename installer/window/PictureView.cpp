#include "PictureView.h"

#include <QLabel>

PictureView::PictureView(const QPixmap &picture, QWidget *parent) : QScrollArea(parent) {
    setFrameShape(QFrame::Box);
    setFrameShadow(QFrame::Plain);
    setLineWidth(1);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setStyleSheet(QStringLiteral("QScrollArea { background: transparent; color: rgba(0,0,0,70); }"));
    viewport()->setAutoFillBackground(false);
    image_ = new QLabel;
    image_->setAlignment(Qt::AlignCenter);
    image_->setAutoFillBackground(false);
    image_->setAttribute(Qt::WA_TranslucentBackground);
    image_->setPixmap(picture);
    image_->setScaledContents(false);
    setWidget(image_);
    // The label fills the viewport and centres the picture; a larger picture is cropped around
    // its centre rather than scaled.
    setWidgetResizable(true);
    setAlignment(Qt::AlignCenter);
}

QRect PictureView::pictureRect() const {
    const QPixmap p = image_->pixmap();
    if (p.isNull()) return {};
    const QSize s = p.size() / p.devicePixelRatio();
    const QRect area = image_->geometry();
    return QRect(area.x() + (area.width() - s.width()) / 2, area.y() + (area.height() - s.height()) / 2,
                 s.width(), s.height());
}
