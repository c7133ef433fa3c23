#pragma once
// One entry of the outline on the left of the window.
#include <QString>

struct BulletObject {
    QString title;
    // Set by the outline's drawing once the bullet has been current; never cleared.
    bool hasBeenCurrent = false;
};
