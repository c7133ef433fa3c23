#include "InstallerOptions.h"

std::optional<InstallerOptions> InstallerOptions::parse(const QStringList &arguments, QString *error) {
    InstallerOptions o;
    auto fail = [error](const QString &text) {
        if (error)
            *error = text;
        return std::nullopt;
    };
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &a = arguments[i];
        auto value = [&](QString *out) {
            if (i + 1 >= arguments.size() || arguments[i + 1].isEmpty())
                return false;
            *out = arguments[++i];
            return true;
        };
        if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
            o.help = true;
        } else if (a == QLatin1String("--version")) {
            o.version = true;
        } else if (a == QLatin1String("--unattended")) {
            o.unattended = true;
        } else if (a == QLatin1String("--accept-license")) {
            o.acceptLicense = true;
        } else if (a == QLatin1String("--replace")) {
            o.replace = true;
        } else if (a == QLatin1String("--package")) {
            if (!value(&o.packagePath))
                return fail(QStringLiteral("--package needs a folder"));
        } else if (a == QLatin1String("--volume")) {
            if (!value(&o.volume))
                return fail(QStringLiteral("--volume needs a path"));
        } else {
            return fail(QStringLiteral("unknown argument \"%1\"").arg(a));
        }
    }
    if ((o.help || o.version) && arguments.size() != 1)
        return fail(QStringLiteral("%1 goes alone").arg(o.help ? QStringLiteral("--help") : QStringLiteral("--version")));
    if (!o.unattended && (o.acceptLicense || o.replace || !o.volume.isEmpty()))
        return fail(QStringLiteral("--volume, --accept-license and --replace go with --unattended"));
    return o;
}

QString InstallerOptions::usage() {
    return QStringLiteral(
        "usage: installer [--package DIR]\n"
        "       installer --unattended [--package DIR] [--volume PATH] [--accept-license] [--replace]\n"
        "       installer --help | --version\n");
}

QString InstallerOptions::helpText() {
    return usage() + QStringLiteral(
        "\n"
        "The installer runs an installer package: a folder holding installer, installtool and\n"
        "Resources/installscript.plist with the Installer Items. Without --unattended it opens the\n"
        "installer window.\n"
        "\n"
        "  --package DIR     the package (default: the folder of the running program)\n"
        "  --unattended      walk every step without a window, printing each step and error\n"
        "  --volume PATH     install onto PATH (default /), with --unattended\n"
        "  --accept-license  accept the licence, with --unattended\n"
        "  --replace         replace what the package installed before, with --unattended\n"
        "  -h, --help        print this help\n"
        "  --version         print the version\n"
        "\n"
        "Exit status of an unattended run: 0 installed, 1 a request, the exit script or the\n"
        "authorization failed, 2 bad arguments or no readable install script, 3 refused before\n"
        "installing. The install log is $XDG_STATE_HOME/installer/NAME log.\n");
}
