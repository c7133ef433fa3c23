#include "MyHeadingView.h"

#include "TextStyles.h"

#include <QPainter>

MyHeadingView::MyHeadingView(QWidget *parent) : QWidget(parent) {
    setAccessibleName(QStringLiteral("Heading"));
}

void MyHeadingView::setStringValue(const QString &text) {
    if (text == displayString) return;
    displayString = text;
    update();
}

void MyHeadingView::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(TextStyles::heading().font);
    painter.setPen(TextStyles::heading().color);
    painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWrapAnywhere, displayString);
}
