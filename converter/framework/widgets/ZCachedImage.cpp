/*
 * Loads a picture through a resource-folder lookup, converts it once to premultiplied ARGB32, and
 * draws it scaled into a rectangle. When no picture is held, it fills that rectangle instead. The
 * constructor loads first and then applies any given bounds, so those win over the natural size.
 */
#include "ZCachedImage.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QPainter>

ZCachedImage::ZCachedImage(const QString& name, const QRect* bounds) {
  LoadImage(name);
  if (bounds) mBounds = *bounds;
}

ZCachedImage::~ZCachedImage() = default;

QString ZCachedImage::ResourceFolder() {
  const QString fromEnv = qEnvironmentVariable("MAVLET_RESOURCE_DIR");
  if (!fromEnv.isEmpty()) return fromEnv;
  const QString appDir = QCoreApplication::applicationDirPath();
  // Beside the program in the build; under share/mavlet once installed.
  const QString beside = appDir + QStringLiteral("/resources");
  if (QFileInfo(beside).isDir()) return beside;
  const QString installed = QDir::cleanPath(appDir + QStringLiteral("/../share/mavlet"));
  // With neither folder present, names resolve beside the executable.
  return QFileInfo(installed).isDir() ? installed : appDir;
}

bool ZCachedImage::LoadImage(const QString& name) {
  QString path = QDir::isAbsolutePath(name) ? name : ResourceFolder() + QLatin1Char('/') + name;
  QImage image(path);
  // Our pictures are PNG files under the base names the design gives with ".tiff".
  if (image.isNull() && path.endsWith(QLatin1String(".tiff"))) image.load(path.chopped(5) + QStringLiteral(".png"));
  if (image.isNull()) {
    mImage = QImage();
    return false;
  }
  mImage = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  // A later LoadImage resets any bounds given to the constructor to the picture's natural size.
  mBounds = QRect(QPoint(0, 0), mImage.size());
  return true;
}

// The bounds stay, so Draw afterwards fills them with the fill colour.
void ZCachedImage::Dispose() { mImage = QImage(); }

void ZCachedImage::Draw(QPainter& painter, const QRect* rect) const {
  const QRect target = rect ? *rect : mBounds;
  if (mImage.isNull())
    painter.fillRect(target, mFill);
  else
    painter.drawImage(target, mImage);
}
