#include "PictureView.h"

#include "DesktopPalette.h"

#include <QPainter>

PictureView::PictureView(const QPixmap &picture, QWidget *parent) : QFrame(parent), picture_(picture) {
    setFrameShape(QFrame::Box);
    setFrameShadow(QFrame::Plain);
    setLineWidth(1);
    QPalette pal = palette();
    // The frame's line: a faint shade of the text colour, on a light or a dark window.
    pal.setColor(QPalette::WindowText, desktop_palette::isDark(pal) ? QColor(255, 255, 255, 90) : QColor(0, 0, 0, 90));
    setPalette(pal);
    setAutoFillBackground(false);
}

QRect PictureView::pictureRect() const {
    if (picture_.isNull()) return {};
    const QSize s = picture_.size() / picture_.devicePixelRatio();
    const QRect area = contentsRect();
    return QRect(area.x() + (area.width() - s.width()) / 2, area.y() + (area.height() - s.height()) / 2,
                 s.width(), s.height());
}

void PictureView::setText(const QString &text) {
    text_ = text;
    update();
}

void PictureView::paintEvent(QPaintEvent *event) {
    QFrame::paintEvent(event);
    if (picture_.isNull()) {
        if (text_.isEmpty()) return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::TextAntialiasing);
        QFont font = painter.font();
        font.setPixelSize(15);
        painter.setFont(font);
        painter.setPen(palette().color(QPalette::Active, QPalette::Text));
        painter.drawText(contentsRect().adjusted(24, 24, -24, -24), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, text_);
        return;
    }
    QPainter painter(this);
    painter.setClipRect(contentsRect());
    painter.drawPixmap(pictureRect().topLeft(), picture_);
}
