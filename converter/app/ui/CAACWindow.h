#pragma once
// The converter window: a drop well for files and folders, the five encoder pop-ups, the
// destination, a warning icon while sources are to be deleted, the preferences button, a
// progress bar and a status line. Every dropped or opened item becomes a group of actions in
// the queue; the window then shows "Waiting…" until the task reports on its batch.
// Main thread only.
#include "CAACAction.h"
#include "CActionQueue.h"
#include "CDropProcessor.h"
#include "CTaskNotifier.h"
#include "LBroadcaster.h"
#include "LListener.h"
#include "ZWindow.h"

#include <QString>

#include <memory>

class CDropWell;
class CPrefsController;
class QComboBox;
class QLabel;
class QMenuBar;
class QProgressBar;
class QPushButton;
class QTimer;
class QVBoxLayout;
class ZCachedImage;
class ZPicButtonView;

inline constexpr OSType kConverterWindowKind = FourCC("conv");
inline constexpr OSType kControlSignature = FourCC("qMp4");
inline constexpr MessageT msg_WindowClosing = MessageT(FourCC("AcCl"));
inline constexpr MessageT msg_OpenPreferences = MessageT(FourCC("pref"));
// The window's Stop button: the application asks the task to stop this window's batch.
inline constexpr MessageT msg_StopConversions = MessageT(FourCC("AcSt"));

class CAACWindow : public ZWindow, public LListener, public LBroadcaster {
public:
    CAACWindow(CActionQueue &queue, CPrefsController *controller);
    ~CAACWindow() override;

    // The number by which the task addresses this window (never reused).
    uint64_t WindowID() const { return mID; }

    // Broadcasts 'AcCl' (the task withdraws this window's work), then closes. The last converter
    // window closing ends the program: while a batch runs, the user is asked first, and may keep
    // the window.
    void Close() override;
    // Its position is written to the settings as soon as it settles after a move.
    void Moved(const QPoint &newOrigin) override;
    // Whether this window's batch is queued or converting ("Waiting…" or "Encoding …").
    bool IsBusy() const { return mBusy; }
    // Whether any converter window's batch is queued or converting.
    static bool AnyBusy();
    // Asks whether to stop the conversions under way (the answer: true to stop them).
    static bool ConfirmStopConversions(QWidget *parent);
    // Saves where the window is: the top-left corner of its contents, which, unlike the frame's,
    // does not depend on whether the window manager's frame is known yet.
    void SavePosition();
    bool UpdateCommandStatus(CommandID command, bool &outEnabled) override;
    bool HandleCommand(CommandID command) override;
    void ListenToMessage(MessageT message, void *param) override;
    // The task's reports on this window's batch: 'thPv', 'thPf', 'thDn'.
    void HandleTaskNote(const CTaskNotification &note);
    // Asks for files (audio files offered first) or, with folder, a folder to convert, and queues
    // them as one batch.
    OSStatus DoOpen(bool folder = false);

    static CAACWindow *GetFrontAACWindow(bool visibleOnly);
    static void CloseAllAACWindows();
    static CAACWindow *FindByID(uint64_t id);

    void UpdateDestinationField();
    void UpdateWarningIcon();
    // Idle (busy false): bar 0, "Idle.", bar off.
    void SetProgress(bool busy);
    void SetProgress(double fraction, bool busy);
    void SetProgress(const QString &text, bool busy);
    // "Encoding “name”…", busy.
    void SetProgressFileName(const std::string &name);
    void SetProgressBarVisible(bool enabled);

    OSStatus ProcessItem(const CDragFlavor &flavor);
    int16_t GetPopupValue(int id) const;
    void SetPopupValue(int id, int16_t item);

    void SetMenuBar(QMenuBar *menuBar);
    CDropWell *DropWell() const { return mDropWell.get(); }
    QString StatusText() const;
    // Shown while the window's batch is queued or converting.
    QPushButton *StopButton() const { return mStopButton; }
    int ProgressValue() const;
    bool ProgressEnabled() const { return mProgressEnabled; }
    bool WarningVisible() const;
    QString DestinationText() const;

private:
    QComboBox *Popup(int id) const;
    void PlaceWindow();

    CActionQueue &mQueue;
    CPrefsController *mController;
    uint64_t mID;
    QVBoxLayout *mLayout = nullptr;
    std::unique_ptr<CDropWell> mDropWell;
    QProgressBar *mProgress = nullptr;
    QPushButton *mStopButton = nullptr;
    QLabel *mStatus = nullptr;
    QLabel *mDestination = nullptr;
    QLabel *mWarning = nullptr;
    ZPicButtonView *mPrefsButton = nullptr;
    bool mProgressEnabled = true;
    bool mBusy = false;
    int mFilesNow = 0;   // the files of its batch being encoded now
    QTimer *mSavePosition = nullptr;
};
