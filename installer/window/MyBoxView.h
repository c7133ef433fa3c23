#pragma once
// The content box in which the steps show their views: a white wash at 70 % over the window's
// background picture, so the picture shows through faintly.
#include <QWidget>

class MyBoxView : public QWidget {
    Q_OBJECT
public:
    explicit MyBoxView(QWidget *parent = nullptr);
    // The step view shown in the box (filling it), or none.
    void setContentView(QWidget *view);
    QWidget *contentView() const { return content_; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QWidget *content_ = nullptr;
};
