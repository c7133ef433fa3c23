#include "BulletView.h"

#include "AppController.h"
#include "TextStyles.h"
#include "WindowPictures.h"

#include <QPainter>

BulletView::BulletView(QWidget *parent) : QWidget(parent) {
    grayBulletImage = WindowPictures::load(QStringLiteral("graybullet"));
    blueBulletImage = WindowPictures::load(QStringLiteral("bluebullet"));
    disabledBulletImage = WindowPictures::load(QStringLiteral("disabledbullet"));
}

void BulletView::setAppController(AppController *controller) {
    appController = controller;
    if (controller) {
        // The package's own bullet pictures when it has them, else the program's; each only if
        // it exists (a missing one leaves its place empty).
        const Package *p = &controller->package();
        grayBulletImage = WindowPictures::load(QStringLiteral("graybullet"), p);
        blueBulletImage = WindowPictures::load(QStringLiteral("bluebullet"), p);
        disabledBulletImage = WindowPictures::load(QStringLiteral("disabledbullet"), p);
    }
    update();
}

void BulletView::paintEvent(QPaintEvent *) {
    if (!appController) return;
    const StepObject *step = appController->currentStep();
    if (!step) return;
    auto &bullets = appController->bulletList();
    const int current = step->bulletIndex();
    const QRect r = rect();
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    bool reachedUnvisited = false;
    for (int i = 0; i < int(bullets.size()); ++i) {
        BulletObject &bullet = bullets[size_t(i)];
        if (i <= current) bullet.hasBeenCurrent = true;
        const int rowTop = r.y() + kRowHeight * i;
        const QPixmap &picture = i == current ? blueBulletImage
                                 : bullet.hasBeenCurrent ? grayBulletImage
                                                         : disabledBulletImage;
        // The picture's lower edge sits 16 points below the row's top, beside the title.
        if (!picture.isNull()) painter.drawPixmap(r.x(), rowTop + 16 - picture.height(), picture);
        if (!bullet.hasBeenCurrent) reachedUnvisited = true;
        const TextStyle &style = reachedUnvisited ? TextStyles::outlineDisabled() : TextStyles::outlineEnabled();
        painter.setFont(style.font);
        painter.setPen(style.color);
        const QRect titleRect(r.x() + 14, rowTop, r.width() - 16, 16);
        painter.drawText(titleRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWrapAnywhere, bullet.title);
    }
}
