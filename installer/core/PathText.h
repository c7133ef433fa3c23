#pragma once
// Standardizing a path-like text the way the installer's parameters and destinations are
// standardized: a leading "~" becomes the home folder, "." and ".." components and repeated or
// trailing slashes go. Any other character, quotes and "$" included, is kept as it is.
#include <QString>

QString standardizePath(const QString &path);
