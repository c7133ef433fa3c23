#pragma once
// The folders and audio files given on the window's command line (the desktop entry passes
// every selected item). The first one that can be opened is shown; each of the others that
// cannot be opened is named, with the reason, so that a mistyped path is never silently
// replaced by the start-up folder. No widgets: tested without a display.
#include <QString>
#include <QStringList>

struct OpenPaths {
    QString open;              // absolute path of the first item that can be opened; empty: none
    QStringList unopenable;    // "PATH: reason" for each item that cannot be opened, in order
};

OpenPaths chooseOpenPath(const QStringList &paths);
