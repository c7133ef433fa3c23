#include "MyTextView.h"

#include "DesktopPalette.h"

#include "LoadedText.h"
#include "WindowPictures.h"

#include <QMouseEvent>

MyTextView::MyTextView(QWidget *parent) : QTextBrowser(parent) {
    const QPixmap cursorPicture = WindowPictures::load(QStringLiteral("linkCursor"));
    _linkCursor = cursorPicture.isNull() ? QCursor(Qt::PointingHandCursor) : QCursor(cursorPicture, 0, 0);
    setReadOnly(true);
    setTextInteractionFlags(Qt::TextBrowserInteraction);
    setOpenExternalLinks(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setLineWrapMode(QTextEdit::WidgetWidth);
    setFrameShape(QFrame::Box);
    setFrameShadow(QFrame::Plain);
    // A package's documents are written for a light page (an RTF or HTML text brings its own
    // dark colours): on a dark palette the text keeps a light page of its own.
    setStyleSheet(desktop_palette::isDark(palette())
                      ? QStringLiteral("MyTextView { background: rgba(255,255,255,235); color: black; }")
                      : QStringLiteral("MyTextView { background: transparent; color: black; }"));
    viewport()->setAutoFillBackground(false);
    document()->setDocumentMargin(10);
}

void MyTextView::setLoadedText(const LoadedText &text) {
    switch (text.format()) {
    case LoadedText::Format::Rtf:
    case LoadedText::Format::Html:
        setHtml(text.content());
        break;
    case LoadedText::Format::Plain:
        setPlainText(text.content());
        break;
    case LoadedText::Format::Unreadable:
        clear();
        break;
    }
}

void MyTextView::mouseMoveEvent(QMouseEvent *event) {
    QTextBrowser::mouseMoveEvent(event);
    setCursorRectsForLinks(event->position().toPoint());
}

void MyTextView::setCursorRectsForLinks(const QPoint &viewportPos) {
    if (anchorAt(viewportPos).isEmpty())
        viewport()->setCursor(Qt::IBeamCursor);
    else
        viewport()->setCursor(_linkCursor);
}
