#pragma once

#include <QAbstractButton>

// A beat light: shows its on/off state and cannot be pressed; pressing on it and dragging
// moves the panel.
class InertButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit InertButton(QWidget *parent = nullptr);
    QSize sizeHint() const override { return {22, 22}; }

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *) override {}
    void paintEvent(QPaintEvent *) override;
};
