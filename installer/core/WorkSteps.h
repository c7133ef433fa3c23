#pragma once
// The steps that hand work to the install server: installing an item and running a script.
// Their heading is always "Installing..."; they show no view of their own.
#include "StepObject.h"

#include "ToolRequest.h"

#include <optional>

// "Execute Script" (6).
class ScriptObject : public StepObject {
public:
    ScriptObject(const ActionDictionary &properties, AppController &controller);
    // Substitutes the parameter, shows the script's name as progress, sends the request.
    void beginStep() override;
    void endStep(int direction) override;
    const QString &scriptParameter() const { return scriptParameter_; }
    void setScriptParameter(const QString &parameter) { scriptParameter_ = parameter; }
    // The request being run, from beginStep until endStep.
    const std::optional<ScriptRequest> &request() const { return request_; }

private:
    QString scriptParameter_;
    std::optional<ScriptRequest> request_;
};

// "Install Item" (0). Creation adds the item's size to the required disk space.
class InstallObject : public StepObject {
public:
    InstallObject(const ActionDictionary &properties, AppController &controller);
    // Applies the replace rule to an existing destination item ("Ask User" asks through the
    // prompt) and either sends the install request or logs why not and completes.
    void beginStep() override;
    void endStep(int direction) override;
    const QString &installToPath() const { return installToPath_; }
    void setInstallToPath(const QString &path) { installToPath_ = path; }
    // The replace table's option; an unknown "Replace" string falls back to "If Newer".
    int replaceOption() const { return replaceOption_; }
    void setReplaceOption(int option) { replaceOption_ = option; }
    // The answer to the replace question: 0 "Replace" installs, 1 "Don't Replace" does not.
    void replaceSheetDismiss(int returnCode);
    const std::optional<InstallRequest> &request() const { return request_; }
    // The item's size, as counted for the required disk space.
    qint64 itemSize() const { return itemSize_; }

    // Whether "If Newer" installs `item` over the existing `installed` item: the item's date
    // (modification time, the date that copies carry) is later than the installed item's.
    static bool isNewer(const QString &item, const QString &installed);

private:
    void install();
    void notReplaced(const QString &format);
    QString destinationItem() const;

    QString installToPath_;
    int replaceOption_ = 0;
    qint64 itemSize_ = 0;
    std::optional<InstallRequest> request_;
};
