// installtool: performs one install or script request, given as its last argument in the text
// property-list form, and reports an error framed in "<INSTALL_ERROR>" on standard output.
// "installtool --check" only answers 0: the installer runs it through pkexec to obtain the rights.
// "installtool --session": serves all the requests of one installer run, sent over standard
// input and answered on standard output (ToolSession), so that the run asks for the rights once.
// "installtool --watch-stdin REQUEST": standard input is the installer's line to the tool; when
// the installer closes it (it quits or is stopped), a running script is ended with its whole
// process group and the tool ends, and a running install stops, removing its partial copy.
// The request is untrusted input: the user it works for is pkexec's PKEXEC_UID, never the
// request's own "User ID".
#include "ExecuteScript.h"
#include "SrkProgramInfo.h"
#include "InstallFile.h"
#include "ToolReply.h"
#include "ToolRequest.h"
#include "ToolSession.h"

#include <QString>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

static void write(const QByteArray &bytes) {
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
}

static int reply(const QString &error) {
    if (error.isEmpty())
        return 0;
    write(frameToolError(error));
    return 1;
}

static void stopInstall(int) { requestInstallStop(); }
static void endSession(int) { endToolSession(); }

static const char kUsage[] = "usage: installtool REQUEST\n"
                             "       installtool --watch-stdin REQUEST\n"
                             "       installtool --session\n"
                             "       installtool --check | --help | --version\n";

int main(int argc, char **argv) {
    if (argc == 2 && std::strcmp(argv[1], "--check") == 0)
        return 0;
    if (argc == 2 && std::strcmp(argv[1], "--session") == 0) {
        umask(022);
        // A signal ends the session like the end of its input: the running request stops and
        // replies, then the tool ends. A reader that has gone does not kill the tool mid-copy.
        struct sigaction action {};
        action.sa_handler = endSession;
        sigemptyset(&action.sa_mask);
        for (int sig : {SIGTERM, SIGINT, SIGHUP})
            sigaction(sig, &action, nullptr);
        signal(SIGPIPE, SIG_IGN);
        return serveToolSession(0, 1);
    }
    // Answered only as the one argument: anything else is a request, parsed as untrusted.
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(kUsage, stdout);
        std::fputs("\n"
                   "installtool performs one install or script request for the installer, which starts it\n"
                   "(through pkexec when the package requires authentication). REQUEST is the request in the\n"
                   "text property-list form; an error is reported on standard output framed in\n"
                   "<INSTALL_ERROR>. It is not meant to be run by hand.\n"
                   "\n"
                   "  --watch-stdin REQUEST  end the request when standard input closes\n"
                   "  --session              serve a run's requests, one after another, over standard input\n"
                   "                         and output, until the input ends\n"
                   "  --check                only answer 0 (the installer obtains the rights with it)\n"
                   "  -h, --help             print this help\n"
                   "  --version              print the version\n"
                   "\n"
                   "Exit status: 0 when the request succeeded, 1 when it failed, 2 for a wrong option.\n",
                   stdout);
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::fputs(SrkProgram::versionText("installtool").c_str(), stdout);
        return 0;
    }
    // A request never starts with a dash: a lone argument that does is a wrong option.
    if (argc == 2 && argv[1][0] == '-') {
        std::fprintf(stderr, "installtool: unknown option %s\n%s", argv[1], kUsage);
        return 2;
    }
    const bool watchInput = argc == 3 && std::strcmp(argv[1], "--watch-stdin") == 0;
    if (argc != 2 && !watchInput)
        return reply(QStringLiteral("installtool takes exactly one request"));
    QString error;
    const auto request = parseToolRequest(QString::fromUtf8(argv[argc - 1]), &error);
    if (!request)
        return reply(QStringLiteral("Invalid request: %1").arg(error));
    // A run is ended only in the session that served its installs, where nothing else can
    // still append to its journal.
    if (std::holds_alternative<EndRunRequest>(*request))
        return reply(QStringLiteral("A run is ended only in installtool's session (--session)"));
    umask(022);
    if (const auto *install = std::get_if<InstallRequest>(&*request)) {
        // A stopped install removes its partial copy and leaves what was there before.
        struct sigaction action {};
        action.sa_handler = stopInstall;
        sigemptyset(&action.sa_mask);
        for (int sig : {SIGTERM, SIGINT, SIGHUP})
            sigaction(sig, &action, nullptr);
        if (watchInput) {
            std::thread([] {
                char byte;
                ssize_t n;
                while ((n = read(0, &byte, 1)) > 0 || (n < 0 && errno == EINTR)) {
                }
                requestInstallStop();
            }).detach();
        }
        InstallContext context = InstallContext::current();
        context.note = [](const QString &note) { write(frameToolNote(note)); };
        // Items are read with the invoking user's rights, so the groups must be theirs too.
        if (context.privileged && context.invoking.uid != 0) {
            const passwd *pw = getpwuid(context.invoking.uid);
            // Without the user's groups, root's own must not stay: then no supplementary groups.
            if ((!pw || initgroups(pw->pw_name, context.invoking.gid) != 0) && setgroups(0, nullptr) != 0)
                return reply(QStringLiteral("installtool cannot take the groups of the user it installs for: %1")
                                 .arg(QString::fromLocal8Bit(std::strerror(errno))));
        }
        return reply(installFile(*install, context));
    }
    const ScriptOutcome outcome = runScript(std::get<ScriptRequest>(*request), watchInput ? 0 : -1);
    const int status = reply(outcome.error);
    if (!outcome.output.isEmpty())
        write(frameScriptOutput(outcome.output));
    return status;
}
