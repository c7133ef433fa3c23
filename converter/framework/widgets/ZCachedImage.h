#pragma once
// A picture loaded once from the application's resource folder and kept decoded (32-bit
// premultiplied) in memory, with its natural bounds (or a given rectangle). Without a picture,
// drawing fills the rectangle with the fill colour. Main thread only.
#include <QColor>
#include <QImage>
#include <QRect>
#include <QString>

class QPainter;

class ZCachedImage {
 public:
  // name: a file name in the resource folder (ResourceFolder()), or an absolute path; a ".tiff"
  // name that does not load is looked for as ".png" under the same base name. An optional
  // rectangle replaces the natural bounds.
  explicit ZCachedImage(const QString& name, const QRect* bounds = nullptr);
  virtual ~ZCachedImage();

  bool IsLoaded() const { return !mImage.isNull(); }
  QRect Bounds() const { return mBounds; }
  const QImage& Image() const { return mImage; }
  void SetFillColor(const QColor& color) { mFill = color; }

  // Draws into rect (its own bounds when null).
  virtual void Draw(QPainter& painter, const QRect* rect = nullptr) const;
  virtual void HIDraw(QPainter& painter, const QRect& rect) const { Draw(painter, &rect); }
  virtual bool LoadImage(const QString& name);
  virtual void Dispose();

  // The application's resource folder: $MAVLET_RESOURCE_DIR when set, else "resources" beside
  // the executable, else the executable's folder.
  static QString ResourceFolder();

 private:
  QImage mImage;
  QRect mBounds;
  QColor mFill = Qt::transparent;
};
