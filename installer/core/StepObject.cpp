#include "StepObject.h"

#include "ActionMenuData.h"
#include "AppController.h"

#include <QDir>
#include <QFileInfo>

StepObject::StepObject(const ActionDictionary &properties, AppController &controller)
    : controller_(controller), properties_(properties) {
    filePath_ = itemPath(controller.installItemsPath(), actionString(properties, QStringLiteral("File Path")));
    heading_ = actionString(properties, QStringLiteral("Heading Title"));
    if (actionString(properties, QStringLiteral("Action Type")) == QLatin1String("Finished"))
        stepType_ = kFinishedType;
}

StepObject::~StepObject() = default;

QString StepObject::itemPath(const QString &items, const QString &file) {
    const QString folder = QDir::cleanPath(items);
    if (file.isEmpty())
        return folder;
    const QString path = QDir::cleanPath(folder + QLatin1Char('/') + file);
    if (!path.startsWith(folder + QLatin1Char('/')))
        return {};
    // Nor through a link inside the package: the folder holding the item, with every link
    // resolved, must still lie in the items folder. (The item itself may be a link: it is
    // installed as a link.)
    const QString realFolder = QFileInfo(folder).canonicalFilePath();
    const QString realParent = QFileInfo(QFileInfo(path).path()).canonicalFilePath();
    if (!realFolder.isEmpty() && !realParent.isEmpty() && realParent != realFolder &&
        !realParent.startsWith(realFolder + QLatin1Char('/')))
        return {};
    return path;
}

void StepObject::beginStep() {
    controller_.ui().setHeading(heading_);
    if (stepType_ == kFinishedType)
        controller_.toolThreadFinished();
}

void StepObject::endStep(int direction) { controller_.endStepFinished(direction); }

void StepObject::cleanupDisplay() { controller_.ui().cleanupStepView(*this); }
