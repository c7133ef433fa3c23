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
        if (a == QLatin1String("--unattended")) {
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
    if (!o.unattended && (o.acceptLicense || o.replace || !o.volume.isEmpty()))
        return fail(QStringLiteral("--volume, --accept-license and --replace go with --unattended"));
    return o;
}

QString InstallerOptions::usage() {
    return QStringLiteral(
        "usage: installer [--package DIR]\n"
        "       installer --unattended [--package DIR] [--volume PATH] [--accept-license] [--replace]\n");
}
