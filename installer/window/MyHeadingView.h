#pragma once
// The heading above the content box. It redraws only when its text changes.
#include <QWidget>

class MyHeadingView : public QWidget {
    Q_OBJECT
public:
    explicit MyHeadingView(QWidget *parent = nullptr);
    void setStringValue(const QString &text);
    const QString &stringValue() const { return displayString; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString displayString;
};
