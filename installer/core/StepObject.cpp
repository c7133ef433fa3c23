#include "StepObject.h"

#include "ActionMenuData.h"
#include "AppController.h"

#include <QDir>

StepObject::StepObject(const ActionDictionary &properties, AppController &controller)
    : controller_(controller), properties_(properties) {
    const QString items = controller.installItemsPath();
    const QString file = actionString(properties, QStringLiteral("File Path"));
    filePath_ = file.isEmpty() ? items : QDir::cleanPath(items + QLatin1Char('/') + file);
    heading_ = actionString(properties, QStringLiteral("Heading Title"));
    if (actionString(properties, QStringLiteral("Action Type")) == QLatin1String("Finished"))
        stepType_ = kFinishedType;
}

StepObject::~StepObject() = default;

void StepObject::beginStep() {
    controller_.ui().setHeading(heading_);
    if (stepType_ == kFinishedType)
        controller_.toolThreadFinished();
}

void StepObject::endStep(int direction) { controller_.endStepFinished(direction); }

void StepObject::cleanupDisplay() { controller_.ui().cleanupStepView(*this); }
