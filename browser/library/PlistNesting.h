#pragma once
// A check of a property list's nesting made before libplist parses it. libplist recurses once
// per level of nesting while it parses and frees a list, so a list nested deeply enough (a
// megabyte of "<array>" does it) overflows the stack. The lists this program reads hold one
// level of containers only: an array of strings, or a dictionary of strings.
#include <QByteArray>

// True when an array or dictionary lies inside another, in XML or binary form. Data that are
// not a property list give false: libplist refuses them itself.
bool plistHasNestedContainer(const QByteArray &data);
