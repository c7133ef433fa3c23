#pragma once

#include <QString>

// With SRK_TRACE=1 the program says what it does on standard error, one "pulsewick: ..."
// line per step (scripts and end-to-end tests read it). Main thread only.
namespace Trace {
bool enabled();
void line(const QString &text);
}  // namespace Trace
