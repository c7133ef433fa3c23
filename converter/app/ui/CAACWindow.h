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
class QVBoxLayout;
class ZCachedImage;
class ZPicButtonView;

inline constexpr OSType kConverterWindowKind = FourCC("conv");
inline constexpr OSType kControlSignature = FourCC("qMp4");
inline constexpr MessageT msg_WindowClosing = MessageT(FourCC("AcCl"));
inline constexpr MessageT msg_OpenPreferences = MessageT(FourCC("pref"));

class CAACWindow : public ZWindow, public LListener, public LBroadcaster {
public:
    CAACWindow(CActionQueue &queue, CPrefsController *controller);
    ~CAACWindow() override;

    // The number by which the task addresses this window (never reused).
    uint64_t WindowID() const { return mID; }

    // Broadcasts 'AcCl' (the task withdraws this window's work), then closes.
    void Close() override;
    bool UpdateCommandStatus(CommandID command, bool &outEnabled) override;
    bool HandleCommand(CommandID command) override;
    void ListenToMessage(MessageT message, void *param) override;
    // The task's reports on this window's batch: 'thPv', 'thPf', 'thDn'.
    void HandleTaskNote(const CTaskNotification &note);
    // Asks for files to convert and queues them as one batch.
    OSStatus DoOpen();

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
    QLabel *mStatus = nullptr;
    QLabel *mDestination = nullptr;
    QLabel *mWarning = nullptr;
    ZPicButtonView *mPrefsButton = nullptr;
    bool mProgressEnabled = true;
};
