// installtool: performs one install or script request, given as its only argument in the text
// property-list form, and reports an error framed in "<INSTALL_ERROR>" on standard output.
// "installtool --check" only answers 0: the installer runs it through pkexec to obtain the rights.
#include "ExecuteScript.h"
#include "InstallFile.h"
#include "ToolReply.h"
#include "ToolRequest.h"

#include <QString>

#include <cstdio>
#include <cstring>
#include <sys/stat.h>

static int reply(const QString &error) {
    if (error.isEmpty())
        return 0;
    const QByteArray framed = frameToolError(error);
    std::fwrite(framed.constData(), 1, size_t(framed.size()), stdout);
    std::fflush(stdout);
    return 1;
}

int main(int argc, char **argv) {
    if (argc == 2 && std::strcmp(argv[1], "--check") == 0)
        return 0;
    if (argc != 2)
        return reply(QStringLiteral("installtool takes exactly one request"));
    QString error;
    const auto request = parseToolRequest(QString::fromUtf8(argv[1]), &error);
    if (!request)
        return reply(QStringLiteral("Invalid request: %1").arg(error));
    umask(022);
    if (const auto *install = std::get_if<InstallRequest>(&*request))
        return reply(installFile(*install));
    return reply(executeScript(std::get<ScriptRequest>(*request)));
}
