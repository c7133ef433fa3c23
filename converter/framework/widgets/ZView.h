#pragma once
// Custom views: TView binds one object to one QWidget whose paint, mouse and resize events become
// the virtual operations below. ZView adds a frame and binding flags: a bound view moves or
// stretches with its parent's right and bottom edges. Main thread only.
#include <QRect>
#include <QRegion>
#include <QWidget>

#include "MavTypes.h"

class QPainter;

// Binding flags (which of the view's edges follow the parent's right and bottom edges).
enum : std::uint32_t {
  kBindLeft = 1,     // the left edge keeps its distance to the parent's right edge
  kBindTop = 2,      // the top edge keeps its distance to the parent's bottom edge
  kBindRight = 4,    // the right edge keeps its distance to the parent's right edge
  kBindBottom = 8,   // the bottom edge keeps its distance to the parent's bottom edge
};

class TView : public QWidget {
 public:
  explicit TView(QWidget* parent = nullptr);
  ~TView() override;

  virtual OSType GetKind() const = 0;
  virtual std::uint32_t GetBehaviors() const { return 0; }
  virtual void ActiveStateChanged() { update(); }
  virtual void BoundsChanged(const QRect& /*oldBounds*/, const QRect& /*newBounds*/) {}
  // A completed click inside the view; modifiers are Qt's keyboard modifiers.
  virtual void ControlHit(std::uint32_t /*modifiers*/) {}
  virtual void EnabledStateChanged() { update(); }
  virtual void Draw(QPainter& painter, const QRect& dirty) = 0;
  virtual void HiliteChanged() { update(); }
  // Whether a point (in view coordinates) hits the view.
  virtual bool HitTest(const QPoint& where) const { return rect().contains(where); }
  virtual QRegion GetRegion() const { return QRegion(rect()); }
  virtual QSize GetOptimalSize() const { return size(); }
  virtual void PrintDebugInfo() const;

  // Whether the mouse is down inside the view (pressed look).
  bool IsPressed() const { return mPressed; }
  bool IsActive() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  void changeEvent(QEvent* event) override;
  QSize sizeHint() const override { return GetOptimalSize(); }

 private:
  bool mPressed = false;
  bool mTracking = false;
};

class ZView : public TView {
 public:
  // frame in the parent's coordinates; binding: kBind... flags (0: stays put).
  ZView(QWidget* parent, const QRect& frame, std::uint32_t binding = 0);
  ~ZView() override;

  std::uint32_t GetBinding() const { return mBinding; }
  void AddSubView(QWidget* view);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  std::uint32_t mBinding;
  QSize mParentSize;
};
