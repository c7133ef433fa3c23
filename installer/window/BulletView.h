#pragma once
// The outline on the left of the installer window: one bullet and title per entry of the
// controller's bullet list. The current bullet is blue, bullets that have been current are grey
// (and stay grey after going back), the others are drawn disabled.
#include <QPixmap>
#include <QWidget>

class AppController;

class BulletView : public QWidget {
    Q_OBJECT
public:
    explicit BulletView(QWidget *parent = nullptr);
    void setAppController(AppController *controller);
    // Height of one row.
    static constexpr int kRowHeight = 22;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    AppController *appController = nullptr;
    QPixmap grayBulletImage, blueBulletImage, disabledBulletImage;
};
