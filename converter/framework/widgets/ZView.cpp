#include "ZView.h"

#include <QApplication>
#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>

#include <cstdio>

TView::TView(QWidget* parent) : QWidget(parent) {}
TView::~TView() = default;

// Active while its window is the active one, or while no window of the program is (so that a
// program without focus, or a screen without a window manager, does not draw everything dimmed).
bool TView::IsActive() const { return isActiveWindow() || QApplication::activeWindow() == nullptr; }

void TView::PrintDebugInfo() const {
  std::printf("TView '%s' at (%d, %d) size %d x %d\n", FourCCString(GetKind()).c_str(), x(), y(), width(), height());
}

void TView::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  Draw(painter, event->rect());
}

void TView::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !HitTest(event->position().toPoint())) {
    event->ignore();
    return;
  }
  mTracking = true;
  mPressed = true;
  HiliteChanged();
}

void TView::mouseMoveEvent(QMouseEvent* event) {
  if (!mTracking) return;
  const bool inside = HitTest(event->position().toPoint());
  if (inside != mPressed) {
    mPressed = inside;
    HiliteChanged();
  }
}

void TView::mouseReleaseEvent(QMouseEvent* event) {
  if (!mTracking || event->button() != Qt::LeftButton) return;
  mTracking = false;
  const bool hit = mPressed;
  mPressed = false;
  HiliteChanged();
  if (hit) ControlHit(std::uint32_t(event->modifiers()));
}

void TView::resizeEvent(QResizeEvent* event) {
  BoundsChanged(QRect(pos(), event->oldSize()), geometry());
  QWidget::resizeEvent(event);
}

void TView::moveEvent(QMoveEvent* event) {
  BoundsChanged(QRect(event->oldPos(), size()), geometry());
  QWidget::moveEvent(event);
}

void TView::changeEvent(QEvent* event) {
  if (event->type() == QEvent::EnabledChange) EnabledStateChanged();
  if (event->type() == QEvent::ActivationChange) ActiveStateChanged();
  QWidget::changeEvent(event);
}

ZView::ZView(QWidget* parent, const QRect& frame, std::uint32_t binding) : TView(parent), mBinding(binding) {
  setGeometry(frame);
  if (parent) {
    mParentSize = parent->size();
    if (mBinding) parent->installEventFilter(this);
  }
}

ZView::~ZView() = default;

void ZView::AddSubView(QWidget* view) {
  view->setParent(this);
  view->show();
}

bool ZView::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parentWidget() && event->type() == QEvent::Resize) {
    const QSize now = static_cast<QResizeEvent*>(event)->size();
    const int dx = now.width() - mParentSize.width();
    const int dy = now.height() - mParentSize.height();
    mParentSize = now;
    QRect r = geometry();
    if (mBinding & kBindLeft) r.setLeft(r.left() + dx);
    if (mBinding & kBindRight) r.setRight(r.right() + dx);
    if (mBinding & kBindTop) r.setTop(r.top() + dy);
    if (mBinding & kBindBottom) r.setBottom(r.bottom() + dy);
    setGeometry(r);
  }
  return false;
}
