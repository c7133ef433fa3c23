#pragma once
// The window side of the installer: implements what the controller asks of a window (step views,
// heading, controls, progress, the volume chooser, quitting) on top of AppWindow. Each display
// step's view is made when the step is prepared (pictures, text and movies load at start-up and
// are kept) or, for a web page, when it is first shown, and kept for the whole run.
#include "InstallerUi.h"
#include "LoadedText.h"

#include <QHash>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

class AppController;
class AppWindow;
class HtmlView;
class MovieView;
class QLabel;
class QPrinter;
class QWidget;
class VolumeController;
class VolumeSource;

class InstallerWindow : public InstallerUi {
public:
    explicit InstallerWindow(std::shared_ptr<VolumeSource> volumes = nullptr);
    ~InstallerWindow() override;
    void setController(AppController *controller);

    AppWindow *window() const { return window_.get(); }
    VolumeController *volumeController() const { return volumeController_; }
    // The view made for `step`, or none.
    QWidget *viewFor(const StepObject *step) const { return views_.value(step); }
    const LoadedText *textFor(const StepObject *step) const;

    // Save and Print of the read me or licence shown.
    void saveAction();
    void printAction();
    // Prints the text shown to `printer` (the print dialog's choice, or a PDF file).
    bool printTo(QPrinter &printer) const;
    // Asks for the file Save writes (a sheet on the window); tests answer it directly.
    std::function<void(const QString &suggested, std::function<void(const QString &)>)> chooseSaveFile;

    std::optional<int> quitRequested() const { return quitCode_; }

    // InstallerUi
    void prepareStep(StepObject &step) override;
    void showStepView(StepObject &step) override;
    void cleanupStepView(StepObject &step) override;
    void setHeading(const QString &heading) override;
    void setProgressName(const QString &name) override;
    void setControls(const ControlsState &state) override;
    void setNextButtonDefault(bool isDefault) override;
    void runVolumeChooser(VolumeObject &step) override;
    void showInstallProgress(const QString &destination, qint64 bytesDone, qint64 bytesTotal) override;
    void showWaitingForPassword(bool waiting, const QString &caution) override;
    void setBrandingText(const QString &text) override;
    // What the content box says while installs and scripts run.
    QLabel *workView() const { return workView_; }
    // What the content box says about the package while the password is asked (when it has to
    // say something: AppController::authorizationCaution).
    QLabel *cautionView() const { return cautionView_; }
    void quitApplication(int exitCode) override;

private:
    const StepObject *textStepShown() const;

    std::unique_ptr<AppWindow> window_;
    std::shared_ptr<VolumeSource> volumes_;
    AppController *controller_ = nullptr;
    QHash<const StepObject *, QPointer<QWidget>> views_;
    QHash<const StepObject *, LoadedText> texts_;
    VolumeController *volumeController_ = nullptr;
    std::optional<int> quitCode_;
    QLabel *workView_ = nullptr;  // parked without a parent while not shown
    QString workName_;            // the item or script being worked on
    QLabel *cautionView_ = nullptr;      // parked without a parent while not shown
    QPointer<QWidget> beforeCaution_;    // the box's view the caution stands in for
};
