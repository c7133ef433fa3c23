#pragma once
// An installer package: a folder holding the two programs and the install script's resources.
//   PACKAGE/installer, PACKAGE/installtool
//   PACKAGE/Resources/installscript.plist, PACKAGE/Resources/Installer Items/
//   PACKAGE/Resources/background, welcome (pictures, with or without an extension),
//   launchscript.sh, exitscript.sh, and the uninstaller (a folder named like the last component
//   of "Uninstaller Name").
#include <QString>
#include <QStringList>

class Package {
public:
    Package() = default;
    // The package in `folder` (made absolute and clean).
    explicit Package(const QString &folder);
    // The package of the running program: the folder of its executable.
    static Package ofRunningProgram();

    // The package folder; what "%SELF%" stands for.
    const QString &path() const { return path_; }
    // The folder's file name without its extension: the installer's name (log name).
    QString name() const;
    // The folder's file name: window title and menu texts.
    QString displayName() const;
    // The window's title: the package's name, or "Installer" when the folder holds no install
    // script (no package was given and the program's own folder, "bin", is no package).
    QString windowTitle() const;

    QString resourcesPath() const;       // PACKAGE/Resources
    QString scriptPath() const;          // .../installscript.plist
    QString itemsPath() const;           // .../Installer Items
    // The installtool to run with rights: the first of the installed candidates that root owns
    // and only root may change, else the package's own PACKAGE/installtool.
    QString toolPath() const;
    QString toolPath(const QStringList &installedCandidates) const;
    // Where an installed installtool is looked for: the install prefix's libexec/ (where the
    // polkit action names it), then libexec/ beside the running installer's bin/.
    static QStringList installedToolCandidates();
    // A resource by exact name (Resources/NAME); empty when it does not exist.
    QString resource(const QString &name) const;
    // A picture resource found by name with or without an extension ("background", "welcome");
    // empty when there is none.
    QString pictureResource(const QString &baseName) const;

private:
    QString path_;
};
