#include "BPMButton.h"

#include "DesktopPalette.h"

#include <QMouseEvent>
#include <QPainter>

BPMButton::BPMButton(QWidget *parent) : QAbstractButton(parent) {
    setFocusPolicy(Qt::NoFocus);
    setText(tr("Tap"));
}

void BPMButton::setLit(bool lit) { lit_ = lit; }

void BPMButton::mousePressEvent(QMouseEvent *event) {
    event->accept();
    if (event->button() == Qt::LeftButton)
        emit tapped(quint32(event->timestamp()));
}

void BPMButton::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(2, 2, -2, -2);
    // A pale key on a light desktop, a slate one on a dark desktop; lit, the same blue on both.
    const bool dark = desktop_palette::isDark(palette());
    p.setPen(QPen(dark ? QColor(120, 126, 150) : QColor(70, 70, 90), 1.5));
    p.setBrush(lit_ ? QColor(120, 150, 235) : dark ? QColor(58, 62, 80) : QColor(222, 226, 240));
    p.drawRoundedRect(r, 10, 10);
    QFont f = font();
    f.setPointSizeF(f.pointSizeF() * 1.4);
    f.setBold(true);
    p.setFont(f);
    p.setPen(lit_ ? Qt::white : dark ? QColor(215, 220, 240) : QColor(60, 60, 90));
    p.drawText(r, Qt::AlignCenter, text());
}
