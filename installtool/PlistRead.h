#pragma once
// Reading outside property lists (install scripts, uninstaller records) with libplist, safely:
// libplist 2.2 asserts on strings and keys holding a NUL character, which XML cannot carry but a
// binary property list can. A binary list is therefore read through its XML form, and XML data
// holding a NUL byte is refused.
#include <QByteArray>
#include <QString>

#include <plist/plist.h>

// The root node (free it with plist_free), or null with `error` set.
plist_t readPropertyList(const QByteArray &data, QString *error);
// The root dictionary (free it with plist_free), or null with `error` set; `what` names the
// document in the error ("the install script").
plist_t readPropertyListDictionary(const QByteArray &data, const QString &what, QString *error);
// A string node's text; "" for any other node.
QString plistString(plist_t node);
