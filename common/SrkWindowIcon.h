#pragma once
// The program's icon for its windows (the title bar, the taskbar's _NET_WM_ICON): from the icon
// theme, where an installed suite's icons are found by their desktop id; else from the icons
// installed beside the program (a prefix the desktop's icon theme does not search).
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QString>

namespace SrkProgram {

inline QIcon windowIcon(const QString &appId) {
    QIcon icon = QIcon::fromTheme(appId);
    if (!icon.isNull())
        return icon;
    const QDir hicolor(QCoreApplication::applicationDirPath() + QStringLiteral("/../share/icons/hicolor"));
    for (const QString &size : hicolor.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString png = hicolor.filePath(size + QStringLiteral("/apps/") + appId + QStringLiteral(".png"));
        if (QFileInfo::exists(png))
            icon.addFile(png);
    }
    return icon;
}

}  // namespace SrkProgram
