#pragma once
// The thin strip under the content box: "Installation powered by Kitbay" embossed, then a rule
// to the right of the text.
#include <QWidget>

class MyBrandingView : public QWidget {
    Q_OBJECT
public:
    explicit MyBrandingView(QWidget *parent = nullptr);
    static QString text();

protected:
    void paintEvent(QPaintEvent *event) override;
};
