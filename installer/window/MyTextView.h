#pragma once
// The read-only text view of read me and licence steps: selectable rich text with pictures,
// wrapped to the view's width, a vertical scroll bar only, and the link cursor over links.
#include <QCursor>
#include <QTextBrowser>

class LoadedText;

class MyTextView : public QTextBrowser {
    Q_OBJECT
public:
    explicit MyTextView(QWidget *parent = nullptr);
    void setLoadedText(const LoadedText &text);
    const QCursor &linkCursor() const { return _linkCursor; }

protected:
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    // Shows the link cursor over runs of text that carry a link, the text cursor elsewhere.
    void setCursorRectsForLinks(const QPoint &viewportPos);
    QCursor _linkCursor;
};
