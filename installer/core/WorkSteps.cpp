#include "WorkSteps.h"

#include "ActionMenuData.h"
#include "AppController.h"
#include "InstallFile.h"
#include "PathText.h"
#include "ReplaceMenuData.h"

#include <QFileInfo>

#include <sys/stat.h>

namespace {
const QString kInstalling = QStringLiteral("Installing...");
}

ScriptObject::ScriptObject(const ActionDictionary &properties, AppController &controller)
    : StepObject(properties, controller) {
    setStepType(kExecuteScriptType);
    scriptParameter_ = actionString(properties, QStringLiteral("Script Parameter"));
    setHeading(kInstalling);
}

void ScriptObject::beginStep() {
    StepObject::beginStep();
    if (filePath().isEmpty()) {
        controller().logError(QStringLiteral("Invalid item path for %1").arg(actionString(properties(), QStringLiteral("File Path"))));
        controller().scriptThreadFinished();
        return;
    }
    const QString parameter = standardizePath(controller().substituteVariables(scriptParameter_));
    controller().ui().setProgressName(QFileInfo(filePath()).fileName());
    request_ = ScriptRequest{filePath(), parameter};
    // Quitting while a script runs asks first, as during an item's install: a script stopped
    // half-way (as root, often) may leave the system half changed.
    controller().setIsInstalling(true);
    controller().installServer()->doScriptThread(*request_);
}

void ScriptObject::endStep(int direction) {
    request_.reset();
    StepObject::endStep(direction);
}

InstallObject::InstallObject(const ActionDictionary &properties, AppController &controller)
    : StepObject(properties, controller) {
    setStepType(kInstallItemType);
    const int option = ReplaceMenuData::shared().replaceStringToOption(properties.value(QStringLiteral("Replace")));
    replaceOption_ = option == ReplaceMenuData::NotFound ? kReplaceIfNewer : option;
    installToPath_ = actionString(properties, QStringLiteral("Install To"));
    itemSize_ = qint64(itemSizeAtPath(filePath()));
    controller.addToRequiredDiskSpace(quint64(itemSize_));
    setHeading(kInstalling);
}

QString InstallObject::destinationItem() const {
    return installToPath_ + QLatin1Char('/') + QFileInfo(filePath()).fileName();
}

void InstallObject::beginStep() {
    StepObject::beginStep();
    if (filePath().isEmpty()) {
        // "File Path" leaves the package's items folder: nothing outside it is ever installed.
        controller().logError(QStringLiteral("Invalid item path for %1").arg(actionString(properties(), QStringLiteral("File Path"))));
        controller().installThreadFinished(QString(), false);
        return;
    }
    const QString name = QFileInfo(filePath()).fileName();
    controller().ui().setProgressName(name);
    installToPath_ = standardizePath(controller().substituteVariables(installToPath_));
    // A relative destination would land wherever the installer was started from, and installtool
    // refuses it: it is as invalid as an empty one.
    if (installToPath_.isEmpty() || !installToPath_.startsWith(QLatin1Char('/'))) {
        controller().logError(QStringLiteral("Invalid install path for %1").arg(name));
        controller().installThreadFinished(QString(), false);
        return;
    }
    const QString destination = destinationItem();
    struct stat st;
    if (lstat(QFile::encodeName(destination).constData(), &st) != 0) {
        install();
        return;
    }
    switch (replaceOption_) {
    case kReplaceAlways:
        install();
        break;
    case kReplaceNever:
        notReplaced(QStringLiteral("\"%1\" at \"%2\" already exists and was not replaced."));
        break;
    case kReplaceAskUser: {
        const QString message =
            S_ISDIR(st.st_mode)
                ? QStringLiteral("The folder \"%1\" already exists. Replace it? (All contents of this folder will be replaced also.)")
                : QStringLiteral("The file \"%1\" already exists. Replace it?");
        // A routine question, not a failure: the warning icon.
        AlertRequest alert{AlertRequest::Kind::Replace, AlertRequest::Style::Warning, QString(),
                           message.arg(destination), {QStringLiteral("Replace"), QStringLiteral("Don't Replace")}, true, {}};
        controller().prompt().show(alert, [this](int button) { replaceSheetDismiss(button); });
        break;
    }
    default:
        if (isNewer(filePath(), destination))
            install();
        else
            notReplaced(QStringLiteral("\"%1\" at \"%2\" is newer was not replaced."));
    }
}

void InstallObject::replaceSheetDismiss(int returnCode) {
    if (returnCode == 0)
        install();
    else
        notReplaced(QStringLiteral("\"%1\" at \"%2\" already exists and was not replaced."));
}

void InstallObject::notReplaced(const QString &format) {
    controller().logInstall(format.arg(QFileInfo(filePath()).fileName(), installToPath_));
    controller().installThreadFinished(destinationItem(), false);
}

void InstallObject::install() {
    InstallRequest request;
    request.filePath = filePath();
    request.installTo = installToPath_;
    request.replace = replaceOption_;
    request.runningAsRoot = controller().requireAuthentication();
    request.userID = controller().getUserID();
    request.groupID = controller().getGroupID();
    request.isUninstaller = false;
    request.keepSpecialModes = controller().keepSpecialModes();
    request.runID = controller().runID();
    request_ = request;
    controller().setIsInstalling(true);
    controller().installServer()->doInstallThread(request);
}

void InstallObject::endStep(int direction) {
    request_.reset();
    StepObject::endStep(direction);
}

bool InstallObject::isNewer(const QString &item, const QString &installed) {
    struct stat a, b;
    if (lstat(QFile::encodeName(item).constData(), &a) != 0 || lstat(QFile::encodeName(installed).constData(), &b) != 0)
        return true;
    if (a.st_mtim.tv_sec != b.st_mtim.tv_sec)
        return a.st_mtim.tv_sec > b.st_mtim.tv_sec;
    return a.st_mtim.tv_nsec > b.st_mtim.tv_nsec;
}
