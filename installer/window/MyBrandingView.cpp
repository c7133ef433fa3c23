#include "MyBrandingView.h"

#include "DesktopPalette.h"

#include "TextStyles.h"

#include <QFontMetrics>
#include <QPainter>

MyBrandingView::MyBrandingView(QWidget *parent) : QWidget(parent) {}

void MyBrandingView::setText(const QString &text) {
    text_ = text;
    update();
}

void MyBrandingView::paintEvent(QPaintEvent *) {
    const QRect r = rect();
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const Qt::Alignment align = Qt::AlignLeft | Qt::AlignTop;
    painter.setFont(TextStyles::brandingWhite().font);
    painter.setPen(TextStyles::brandingWhite().color);
    painter.drawText(r, align, text());
    painter.setFont(TextStyles::brandingGrey().font);
    painter.setPen(TextStyles::brandingGrey().color);
    painter.drawText(r.translated(1, 1), align, text());
    const int textWidth = text().isEmpty() ? 0 : QFontMetrics(TextStyles::brandingGrey().font).horizontalAdvance(text()) + 4;
    const int x = r.x() + textWidth;
    const int y = r.y() + r.height() - 1 - 6;  // 6 points above the strip's lower edge
    // An engraved line: a shade and a highlight under it (a darker pair on a dark desktop).
    const bool dark = desktop_palette::isDark(palette());
    painter.fillRect(QRect(x, y, r.width(), 1), dark ? QColor(20, 20, 22) : QColor(192, 192, 192));
    painter.fillRect(QRect(x, y + 1, r.width(), 1), dark ? QColor(88, 88, 92) : QColor(Qt::white));
}
