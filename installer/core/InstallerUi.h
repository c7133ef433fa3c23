#pragma once
// What the controller needs from the installer window. The window implements it; the unattended
// run prints instead; tests record. Main thread only.
#include <QString>

class StepObject;
class VolumeObject;

// The state of the window's controls after every step change.
struct ControlsState {
    QString nextTitle;          // "Install", "Continue" or "Quit"
    bool nextEnabled = true;
    bool previousEnabled = false;
    bool saveAndPrint = false;  // Save and Print visible and enabled (read me, licence)
    bool progressShown = false; // progress indicator and item name shown and animating
    bool operator==(const ControlsState &) const = default;
};

class InstallerUi {
public:
    virtual ~InstallerUi() = default;
    // Called once for each step after the step list is built, so the window can load the step's
    // content (pictures, text, movie) up front and keep it.
    virtual void prepareStep(StepObject &) {}
    // A display step (hasView()) began: show its view in the content box in place of the
    // current one. The controller has already asked the previous display step to clean up.
    virtual void showStepView(StepObject &step) = 0;
    // The view of `step` leaves the content box (a movie stops).
    virtual void cleanupStepView(StepObject &step) = 0;
    virtual void setHeading(const QString &heading) = 0;
    // The name of the item being installed or the script being run.
    virtual void setProgressName(const QString &name) = 0;
    // Buttons, progress and the outline (redraw it: the current bullet may have changed).
    virtual void setControls(const ControlsState &state) = 0;
    // The package's own words for the branding strip ("": the strip shows none).
    virtual void setBrandingText(const QString &) {}
    // Whether Return presses Next.
    virtual void setNextButtonDefault(bool isDefault) = 0;
    // The volume step began: run the volume chooser; its OK calls the controller's
    // nextStepAction(), its Cancel previousStepAction().
    virtual void runVolumeChooser(VolumeObject &step) = 0;
    // The destination being written while an item is copied (throttled), with the bytes of the
    // item copied so far and its whole size (0 when unknown).
    virtual void showInstallProgress(const QString &, qint64, qint64) {}
    // The administrator's password is being asked for (pkexec's agent shows the question), or
    // no longer. `caution`: what the one who types the password must know about this package
    // (AppController::authorizationCaution), "" for nothing.
    virtual void showWaitingForPassword(bool /*waiting*/, const QString & /*caution*/) {}
    // End the application's event loop with this exit status. The quit decision has been made.
    virtual void quitApplication(int exitCode) = 0;
};
