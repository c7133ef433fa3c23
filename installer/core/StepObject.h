#pragma once
// The base of every step: one entry of the step list that the installer walks with Next and
// Previous. Steps run on the main thread only.
#include "InstallScript.h"

#include <QString>

class AppController;

class StepObject {
public:
    // Base initialisation from an action dictionary: filePath is "Installer Items" joined with
    // "File Path" (the folder itself when missing; "" when the result leaves the folder), heading
    // is "Heading Title" ("" when missing); an "Action Type" of "Finished" gives type 103.
    StepObject(const ActionDictionary &properties, AppController &controller);
    // "File Path" `file` inside the items folder `items`, normalised; "" when it leaves the
    // folder, by ".." or through a link inside the package.
    static QString itemPath(const QString &items, const QString &file);
    virtual ~StepObject();
    StepObject(const StepObject &) = delete;
    StepObject &operator=(const StepObject &) = delete;

    // The step becomes current: shows the heading; a finished step (103) then reports completion
    // to the controller at once. Display steps then have their view shown by the window.
    virtual void beginStep();
    // The user leaves the step: 0 forward, 1 back, 2 quit. Base: endStepFinished with the same
    // value. A step may refuse or delay (the licence asks first).
    virtual void endStep(int direction);
    // The step's view leaves the content box. Base: hands it to the window's cleanup.
    virtual void cleanupDisplay();
    // True for steps that show a view of their own (welcome, picture, text, web page, movie).
    virtual bool hasView() const { return false; }

    AppController &controller() const { return controller_; }
    int stepType() const { return stepType_; }
    void setStepType(int type) { stepType_ = type; }
    int bulletIndex() const { return bulletIndex_; }
    void setBulletIndex(int index) { bulletIndex_ = index; }
    const QString &filePath() const { return filePath_; }
    void setFilePath(const QString &path) { filePath_ = path; }
    const QString &heading() const { return heading_; }
    void setHeading(const QString &heading) { heading_ = heading; }
    // The action dictionary the step was made from.
    const ActionDictionary &properties() const { return properties_; }

private:
    AppController &controller_;
    ActionDictionary properties_;
    int stepType_ = 0;
    int bulletIndex_ = 0;
    QString filePath_;
    QString heading_;
};
