#include "InertButton.h"

#include "DesktopPalette.h"

#include <QMouseEvent>
#include <QPainter>
#include <QWindow>

InertButton::InertButton(QWidget *parent) : QAbstractButton(parent) {
    setCheckable(true);
    setFocusPolicy(Qt::NoFocus);
}

void InertButton::mousePressEvent(QMouseEvent *event) {
    // The window manager moves the panel while the button is held; the light stays as it is.
    if (event->button() == Qt::LeftButton && window()->windowHandle())
        window()->windowHandle()->startSystemMove();
    event->accept();
}

void InertButton::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal d = qMin(width(), height()) - 4;
    const QRectF r((width() - d) / 2, (height() - d) / 2, d, d);
    // The rim stands out from the panel, light or dark.
    p.setPen(QPen(desktop_palette::isDark(palette()) ? QColor(150, 150, 150) : QColor(60, 60, 60), 1.5));
    p.setBrush(isChecked() ? QColor(80, 220, 90) : QColor(35, 60, 40));
    p.drawEllipse(r);
}
