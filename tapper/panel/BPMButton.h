#pragma once

#include <QAbstractButton>

// The tap pad: a tap is counted on mouse press (not release), timed by the press event's
// own time stamp. Its on/off state flips with every accepted tap, which makes it flash.
class BPMButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit BPMButton(QWidget *parent = nullptr);
    QSize sizeHint() const override { return {150, 90}; }
    void setLit(bool lit);

signals:
    // The X server time (milliseconds) of the press.
    void tapped(quint32 serverMs);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *) override {}
    void paintEvent(QPaintEvent *) override;

private:
    bool lit_ = false;
};
