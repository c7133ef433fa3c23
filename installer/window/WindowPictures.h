#pragma once
// The window's own pictures (bullets, selection ring, green arrow, stop sign, disk, link cursor).
// A package may bring its own under Resources; otherwise they come from the "pictures" folder
// beside the installer program. A picture that exists nowhere is a null pixmap.
#include <QPixmap>
#include <QString>

class Package;

namespace WindowPictures {
// The folder of pictures beside the program (default: <program folder>/pictures).
QString folder();
void setFolder(const QString &path);
// The picture `name` ("bluebullet", "stop" ...): the package's resource of that name when it
// has one, else pictures/<name>.png; null when neither exists.
QPixmap load(const QString &name, const Package *package = nullptr);
// A picture file read one image pixel per screen pixel, whatever resolution the file declares.
QPixmap loadUnscaled(const QString &path);
}  // namespace WindowPictures
