#include "MyBoxView.h"

#include "DesktopPalette.h"

#include <QPainter>
#include <QPaintEvent>

MyBoxView::MyBoxView(QWidget *parent) : QWidget(parent) {}

void MyBoxView::setContentView(QWidget *view) {
    if (content_ == view) return;
    if (content_) content_->hide();
    content_ = view;
    if (content_) {
        content_->setParent(this);
        content_->setGeometry(rect());
        content_->show();
    }
    update();
}

void MyBoxView::resizeEvent(QResizeEvent *) {
    if (content_) content_->setGeometry(rect());
}

void MyBoxView::paintEvent(QPaintEvent *event) {
    QPainter painter(this);
    // Source-atop: the wash covers only what the window has already drawn there.
    painter.setCompositionMode(QPainter::CompositionMode_SourceAtop);
    // White on a light desktop; on a dark one the palette's base, so that its text reads.
    QColor wash = desktop_palette::isDark(palette()) ? palette().color(QPalette::Base) : QColor(Qt::white);
    wash.setAlpha(int(0.7 * 255 + 0.5));
    painter.fillRect(event->rect(), wash);
}
