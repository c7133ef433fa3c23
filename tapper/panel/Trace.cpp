#include "Trace.h"

#include <QTextStream>

namespace Trace {
bool enabled() {
    static const bool on = qEnvironmentVariableIntValue("SRK_TRACE") == 1;
    return on;
}

void line(const QString &text) {
    if (enabled())
        QTextStream(stderr) << "pulsewick: " << text << Qt::endl;
}
}  // namespace Trace
