#include "CAACWindow.h"

#include "CErrorDialog.h"
#include "CDropWell.h"
#include "CPrefsController.h"
#include "CPrefsModel.h"
#include "DesktopPalette.h"
#include "ZBroadcastMessage.h"
#include "ZCachedImage.h"
#include "ZApplication.h"
#include "ZPicButtonView.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QFormLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenuBar>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStandardPaths>
#include <QMessageBox>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <array>
#include <cstdio>

namespace {
constexpr int kWellID = 1000;
constexpr int kCodecID = 2001, kBitRateID = 2002, kSampleRateID = 2003, kQualityID = 2004, kChannelsID = 2005;
constexpr int kDestinationID = 2101, kPrefsButtonID = 2102, kWarningID = 2110, kProgressID = 3000, kStatusID = 3001;
constexpr OSType kPopupKeys[5] = {prefkey::kCodec, prefkey::kBitRate, prefkey::kSampleRate, prefkey::kQuality,
                                  prefkey::kChannels};
// The item shown for a stored item that names no entry (0, a separator): the entry that means
// the same to the encoder.
constexpr int16_t kFallbackItem[5] = {1, 13, 1, 3, 1};
constexpr int kCascadeStep = 24;
// Room kept above a window's contents so that its title bar is on the screen.
constexpr int kTitleBarRoom = 32;

uint64_t sNextID = 1;

// The three pictures of the preferences button, loaded once for every window.
struct PrefsButtonImages {
    ZCachedImage normal{QStringLiteral("prefsbtn-n.png")};
    ZCachedImage pressed{QStringLiteral("prefsbtn-p.png")};
    ZCachedImage disabled{QStringLiteral("prefsbtn-d.png")};
};
PrefsButtonImages &sPrefsBtnImages() {
    static PrefsButtonImages images;
    return images;
}

// The image well: a framed area that lights up while an acceptable drag is over it.
class DropWellView : public QWidget {
public:
    explicit DropWellView(QWidget *parent) : QWidget(parent) {
        setMinimumSize(168, 168);
        setToolTip(QObject::tr("Drop audio files and folders here"));
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const bool selected = property("selected").toBool();
        const QPalette pal = palette();
        const QRectF r = QRectF(rect()).adjusted(3, 3, -3, -3);
        // Selected: a pale wash of the highlight, a deep one on a dark palette (the text stays light).
        const QColor wash = desktop_palette::isDark(pal) ? pal.color(QPalette::Highlight).darker(250)
                                                          : pal.color(QPalette::Highlight).lighter(180);
        p.setBrush(selected ? wash : pal.color(QPalette::Base));
        QPen pen(selected ? pal.color(QPalette::Highlight) : pal.color(QPalette::Mid), selected ? 3 : 2,
                 selected ? Qt::SolidLine : Qt::DashLine);
        p.setPen(pen);
        p.drawRoundedRect(r, 12, 12);
        // A note: two heads joined by a beam.
        const QPointF c = r.center() - QPointF(0, 14);
        p.setPen(QPen(pal.color(QPalette::Text), 4, Qt::SolidLine, Qt::RoundCap));
        p.setBrush(pal.color(QPalette::Text));
        p.drawEllipse(QRectF(c.x() - 26, c.y() + 12, 18, 13));
        p.drawEllipse(QRectF(c.x() + 8, c.y() + 6, 18, 13));
        p.drawLine(QPointF(c.x() - 9, c.y() + 18), QPointF(c.x() - 9, c.y() - 22));
        p.drawLine(QPointF(c.x() + 25, c.y() + 12), QPointF(c.x() + 25, c.y() - 28));
        p.drawLine(QPointF(c.x() - 9, c.y() - 22), QPointF(c.x() + 25, c.y() - 28));
        p.setPen(pal.color(QPalette::Text));
        p.drawText(QRectF(r.left(), c.y() + 36, r.width(), 40), Qt::AlignHCenter | Qt::TextWordWrap,
                   QObject::tr("Drop audio files\nand folders here"));
    }
};

// A one-line text cut at its end ("…") to the width it gets, whatever that width becomes.
class ElidedLabel : public QLabel {
public:
    using QLabel::QLabel;

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setPen(palette().color(QPalette::WindowText));
        p.drawText(contentsRect(), Qt::AlignLeft | Qt::AlignVCenter,
                   fontMetrics().elidedText(text(), Qt::ElideRight, contentsRect().width()));
    }
};

QComboBox *makePopup(const QStringList &items, const QString &name) {
    auto *box = new QComboBox;
    for (const QString &item : items) {
        if (item.isEmpty())
            box->insertSeparator(box->count());
        else
            box->addItem(item);
    }
    box->setAccessibleName(name);
    return box;
}
}  // namespace

CAACWindow::CAACWindow(CActionQueue &queue, CPrefsController *controller)
    : ZWindow(new QWidget), mQueue(queue), mController(controller), mID(sNextID++) {
    QWidget *w = GetWindowRef();
    w->setWindowTitle(QStringLiteral("Mavlet"));
    w->setAttribute(Qt::WA_DeleteOnClose, false);
    SetProperty(kWindowPropertyCreator, kWindowKindTag, kConverterWindowKind);

    // The controls.
    auto *well = new DropWellView(w);
    SetControlID(well, {kControlSignature, kWellID});
    QStringList rates;
    for (int r : {16, 20, 24, 28, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320})
        rates << QObject::tr("%1 kbit/s").arg(r);
    QComboBox *popups[5] = {
        makePopup({QObject::tr("AAC")}, QObject::tr("Codec")),
        makePopup(rates, QObject::tr("Bit rate")),
        makePopup({QObject::tr("Automatic"), QString(), QObject::tr("22.05 kHz"), QObject::tr("24 kHz"), QObject::tr("32 kHz"), QObject::tr("44.1 kHz"), QObject::tr("48 kHz")},
                  QObject::tr("Sample rate")),
        makePopup({QObject::tr("Low"), QObject::tr("Medium"), QObject::tr("High")}, QObject::tr("Quality")),
        makePopup({QObject::tr("Automatic"), QString(), QObject::tr("Mono"), QObject::tr("Stereo")}, QObject::tr("Channels")),
    };
    const int ids[5] = {kCodecID, kBitRateID, kSampleRateID, kQualityID, kChannelsID};
    auto *form = new QFormLayout;
    for (int i = 0; i < 5; ++i) {
        SetControlID(popups[i], {kControlSignature, ids[i]});
        form->addRow(popups[i]->accessibleName() + QLatin1Char(':'), popups[i]);
    }
    mDestination = new ElidedLabel;
    SetControlID(mDestination, {kControlSignature, kDestinationID});
    mDestination->setMinimumWidth(120);
    mDestination->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    mWarning = new QLabel;
    SetControlID(mWarning, {kControlSignature, kWarningID});
    mWarning->setPixmap(w->style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(22, 22));
    mWarning->setToolTip(QObject::tr("Original files are deleted after they were converted."));
    PrefsButtonImages &images = sPrefsBtnImages();
    mPrefsButton = new ZPicButtonView(w, QRect(0, 0, 32, 32), 0,
                                      {&images.normal, &images.disabled, &images.pressed, nullptr, nullptr, nullptr});
    mPrefsButton->setFixedSize(32, 32);
    mPrefsButton->setToolTip(QObject::tr("Preferences"));
    SetControlID(mPrefsButton, {kControlSignature, kPrefsButtonID});
    mPrefsButton->AddListener(this);
    mProgress = new QProgressBar;
    mProgress->setRange(0, 1000);
    mProgress->setTextVisible(false);
    SetControlID(mProgress, {kControlSignature, kProgressID});
    // Stops this window's batch as the error dialog's Stop does: the files under way leave
    // nothing, the ones converted stay.
    mStopButton = new QPushButton(QObject::tr("Stop"));
    mStopButton->setToolTip(QObject::tr("Stop converting; the files under way are not kept"));
    mStopButton->setVisible(false);
    QObject::connect(mStopButton, &QPushButton::clicked, w, [this] {
        SetProgress(QObject::tr("Stopping…"), true);
        ZBroadcastMessage msg;
        msg.mSender = this;
        BroadcastMessage(msg_StopConversions, &msg);
    });
    mStatus = new QLabel;
    SetControlID(mStatus, {kControlSignature, kStatusID});
    mStatus->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);

    // The layout.
    mLayout = new QVBoxLayout(w);
    auto *top = new QHBoxLayout;
    top->addWidget(well);
    top->addSpacing(12);
    top->addLayout(form, 1);
    mLayout->addLayout(top);
    auto *dest = new QHBoxLayout;
    dest->addWidget(new QLabel(QObject::tr("Destination:")));
    dest->addWidget(mDestination, 1);
    dest->addWidget(mWarning);
    dest->addWidget(mPrefsButton);
    mLayout->addLayout(dest);
    auto *progressRow = new QHBoxLayout;
    progressRow->addWidget(mProgress, 1);
    progressRow->addWidget(mStopButton);
    mLayout->addLayout(progressRow);
    mLayout->addWidget(mStatus);
    w->resize(520, 0);

    // 3. The pop-ups from the settings.
    for (int i = 0; i < 5; ++i) {
        int16_t item = 0;
        if (mController && mController->GetPreference(kPopupKeys[i], item) == noErr)
            SetPopupValue(ids[i], item);
        else
            SetPopupValue(ids[i], kFallbackItem[i]);
    }

    // Each pop-up's choice is a setting, written when it changes.
    for (int i = 0; i < 5; ++i) {
        QObject::connect(popups[i], &QComboBox::activated, w, [this, i, ids] {
            if (mController)
                mController->SetPreference(kPopupKeys[i], GetPopupValue(ids[i]));
        });
    }
    mSavePosition = new QTimer(w);
    mSavePosition->setSingleShot(true);
    mSavePosition->setInterval(400);
    QObject::connect(mSavePosition, &QTimer::timeout, w, [this] { SavePosition(); });

    // 4. The drop well.
    mDropWell = std::make_unique<CDropWell>(this, ControlID{kControlSignature, kWellID});
    mDropWell->Initialize();
    mDropWell->SetValidator(&CDropProcessor::ValidateItem);
    mDropWell->AddListener(this);
    if (mController)
        mController->AddListener(this);

    // 5, 6, 7.
    UpdateDestinationField();
    UpdateWarningIcon();
    SetProgress(false);
    PlaceWindow();
    w->setFocus();
}

CAACWindow::~CAACWindow() {
    if (mController) {
        const int ids[5] = {kCodecID, kBitRateID, kSampleRateID, kQualityID, kChannelsID};
        for (int i = 0; i < 5; ++i)
            mController->SetPreference(kPopupKeys[i], GetPopupValue(ids[i]));
        if (GetWindowRef()->testAttribute(Qt::WA_WState_Created))   // it was shown
            SavePosition();
    }
}

void CAACWindow::SavePosition() {
    if (!mController)
        return;
    const QPoint corner = GetWindowRef()->geometry().topLeft();
    mController->SetPreference(prefkey::kWindowX, int16_t(corner.x()));
    mController->SetPreference(prefkey::kWindowY, int16_t(corner.y()));
}

void CAACWindow::Moved(const QPoint &) {
    if (mSavePosition && GetWindowRef()->isVisible())
        mSavePosition->start();
}

void CAACWindow::PlaceWindow() {
    QWidget *w = GetWindowRef();
    const QRect screen = QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->availableGeometry()
                                                          : QRect(0, 0, 1024, 768);
    CAACWindow *other = nullptr;
    for (ZWindow *z : WindowsOfKind(kConverterWindowKind))
        if (z != this && z->GetWindowRef()->isVisible())
            other = static_cast<CAACWindow *>(z);
    int16_t x = 0, y = 0;
    const bool remembered = mController && mController->GetPreference(prefkey::kWindowX, x) == noErr &&
                            mController->GetPreference(prefkey::kWindowY, y) == noErr;
    // Positions are those of the window's contents (geometry(), not the frame's pos()): the frame
    // a window manager adds is not known before the window is shown, and mixing the two made the
    // window creep up by its title bar at every start.
    QPoint corner;
    if (!other && remembered) {
        corner = QPoint(x, y);
    } else {
        // Cascade below and right of the newest visible window, back to the corner when off screen.
        corner = other ? other->GetWindowRef()->geometry().topLeft() + QPoint(kCascadeStep, kCascadeStep)
                       : screen.topLeft() + QPoint(64, 64);
        if (corner.x() + 200 > screen.right() || corner.y() + 200 > screen.bottom())
            corner = screen.topLeft() + QPoint(kCascadeStep, kCascadeStep);
    }
    // Kept on the screen, with room above the contents for a title bar.
    const QSize size = w->sizeHint().expandedTo(w->size());
    const int top = screen.top() + kTitleBarRoom;
    corner.setX(std::clamp(corner.x(), screen.left(), std::max(screen.left(), screen.right() - size.width())));
    corner.setY(std::clamp(corner.y(), top, std::max(top, screen.bottom() - size.height())));
    w->setGeometry(QRect(corner, size));
}

void CAACWindow::SetMenuBar(QMenuBar *menuBar) { mLayout->setMenuBar(menuBar); }

CAACWindow *CAACWindow::GetFrontAACWindow(bool visibleOnly) {
    // The active window when it is a converter window, else the newest one.
    if (TWindow *front = TWindow::FrontWindow()) {
        auto *z = dynamic_cast<CAACWindow *>(front);
        if (z && (!visibleOnly || z->GetWindowRef()->isVisible()))
            return z;
    }
    const std::vector<ZWindow *> all = WindowsOfKind(kConverterWindowKind);
    for (auto it = all.rbegin(); it != all.rend(); ++it)
        if (!visibleOnly || (*it)->GetWindowRef()->isVisible())
            return static_cast<CAACWindow *>(*it);
    return nullptr;
}

void CAACWindow::CloseAllAACWindows() {
    for (ZWindow *w : WindowsOfKind(kConverterWindowKind))
        delete w;
}

CAACWindow *CAACWindow::FindByID(uint64_t id) {
    for (ZWindow *w : WindowsOfKind(kConverterWindowKind))
        if (static_cast<CAACWindow *>(w)->mID == id)
            return static_cast<CAACWindow *>(w);
    return nullptr;
}

bool CAACWindow::AnyBusy() {
    for (ZWindow *w : WindowsOfKind(kConverterWindowKind))
        if (static_cast<CAACWindow *>(w)->mBusy)
            return true;
    return false;
}

bool CAACWindow::ConfirmStopConversions(QWidget *parent) {
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Mavlet"), QObject::tr("Stop converting and quit Mavlet?"),
                    QMessageBox::NoButton, parent);
    int files = 0;
    for (ZWindow *w : WindowsOfKind(kConverterWindowKind))
        if (static_cast<CAACWindow *>(w)->mBusy)
            files += std::max(1, static_cast<CAACWindow *>(w)->mFilesNow);
    box.setInformativeText(files > 1 ? QObject::tr("The files being converted now are removed; the files already "
                                                   "converted stay, and no original is deleted that was not converted.")
                                     : QObject::tr("The file being converted now is removed; the files already "
                                                   "converted stay, and no original is deleted that was not converted."));
    QPushButton *quit = box.addButton(QObject::tr("Quit"), QMessageBox::DestructiveRole);
    QPushButton *keep = box.addButton(QObject::tr("Continue Converting"), QMessageBox::RejectRole);
    box.setDefaultButton(keep);
    box.setEscapeButton(keep);
    if (qEnvironmentVariableIsSet("MAVLET_TRACE"))
        std::fprintf(stderr, "mavlet: asking whether to quit\n");
    box.exec();
    return box.clickedButton() == quit;
}

void CAACWindow::Close() {
    // The last converter window ends the program: ask first while a batch runs.
    int others = 0;
    for (ZWindow *z : WindowsOfKind(kConverterWindowKind))
        others += z != this;
    if (others == 0 && AnyBusy() && ZApplication::Instance() && !ConfirmStopConversions(GetWindowRef()))
        return;
    if (mSavePosition && mSavePosition->isActive()) {
        mSavePosition->stop();
        SavePosition();
    }
    ZBroadcastMessage msg;
    msg.mSender = this;
    BroadcastMessage(msg_WindowClosing, &msg);
    ZWindow::Close();
}

bool CAACWindow::UpdateCommandStatus(CommandID command, bool &outEnabled) {
    if (command == FourCC("Tagc") || command == FourCC("Tago") || command == FourCC("Tags"))
        return false;
    return ZWindow::UpdateCommandStatus(command, outEnabled);
}

bool CAACWindow::HandleCommand(CommandID command) {
    if (command == FourCC("Tagc") || command == FourCC("Tago") || command == FourCC("Tags"))
        return true;
    return ZWindow::HandleCommand(command);
}

void CAACWindow::ListenToMessage(MessageT message, void *param) {
    auto *msg = static_cast<ZBroadcastMessage *>(param);
    switch (message) {
    case msg_DropFlavor: {
        const auto *flavor = msg ? static_cast<const CDragFlavor *>(msg->mPtr) : nullptr;
        const OSStatus err = flavor ? ProcessItem(*flavor) : OSStatus(mQueue.QueueAction(mav::kStop, nullptr));
        if (qEnvironmentVariableIsSet("MAVLET_TRACE"))
            std::fprintf(stderr, "mavlet: %s %s: %d\n", flavor ? "item" : "end of batch",
                         flavor ? flavor->path.c_str() : "", int(err));
        if (err)
            SetProgress(false);
        else
            SetProgress(QObject::tr("Waiting…"), true);
        break;
    }
    case msg_PicButtonHit:
        BroadcastMessage(msg_OpenPreferences, nullptr);
        break;
    case msg_PrefChanged:
        if (!msg)
            break;
        if (OSType(msg->mValue) == prefkey::kDeleteOriginal)
            UpdateWarningIcon();
        else if (OSType(msg->mValue) == prefkey::kDestinationFolder || OSType(msg->mValue) == prefkey::kDestinationChoice)
            UpdateDestinationField();
        break;
    default:
        break;
    }
}

void CAACWindow::HandleTaskNote(const CTaskNotification &note) {
    switch (note.kind) {
    case mav::kNoteProgress:
        SetProgress(note.total > 0 ? double(note.value) / double(note.total) : 0.0, true);
        break;
    case mav::kNoteFile:
        SetProgressFileName(note.name);
        break;
    case mav::kNoteDone:
        SetProgress(false);
        mFilesNow = 0;
        // The batch's summary: what converted, what was skipped and why, what failed. Shown in
        // a window of its own when anything was skipped or failed; the counts stay in the
        // status line's tip.
        mStatus->setToolTip(QString::fromStdString(note.name.substr(0, note.name.find('\n'))));
        if (note.name.find('\n') != std::string::npos)
            CErrorDialog::ShowBatchSummary(note.name, GetWindowRef());
        break;
    default:
        break;
    }
}

OSStatus CAACWindow::DoOpen(bool folder) {
    QStringList files;
    if (folder) {
        const QString chosen = QFileDialog::getExistingDirectory(GetWindowRef(), QObject::tr("Choose a folder to convert"));
        if (!chosen.isEmpty())
            files << chosen;
    } else {
        // Sound files first; anything else can still be chosen (it is skipped if it holds no audio).
        const QString audio = QObject::tr("Audio files") +
                              QStringLiteral(" (*.wav *.wave *.aif *.aiff *.aifc *.flac *.mp3 *.mp2 *.m4a *.m4b *.mp4 "
                                             "*.aac *.ogg *.oga *.opus *.wma *.ape *.wv *.mpc *.caf *.au *.snd *.ac3 "
                                             "*.mka *.WAV *.AIF *.AIFF *.FLAC *.MP3 *.M4A)");
        files = QFileDialog::getOpenFileNames(GetWindowRef(), QObject::tr("Choose files to convert"), QString(),
                                              audio + QStringLiteral(";;") + QObject::tr("All files (*)"));
    }
    if (files.isEmpty())
        return userCanceledErr;
    std::vector<CDragFlavor> flavors;
    for (const QString &file : files) {
        CDragFlavor f;
        if (CDropProcessor::FlavorForPath(QFile::encodeName(file).toStdString(), &f))
            flavors.push_back(f);
    }
    for (CDragFlavor &f : flavors) {
        ZBroadcastMessage msg;
        msg.mPtr = &f;
        ListenToMessage(msg_DropFlavor, &msg);
    }
    if (!flavors.empty()) {
        ZBroadcastMessage end;
        ListenToMessage(msg_DropFlavor, &end);
    }
    return noErr;
}

void CAACWindow::UpdateDestinationField() {
    QString text;
    if (mController)
        mController->GetDestinationChoiceAsHumanReadableText(text);
    mDestination->setText(text);
    mDestination->setToolTip(text);
}

void CAACWindow::UpdateWarningIcon() {
    bool deleting = false;
    if (mController)
        mController->GetPreference(prefkey::kDeleteOriginal, deleting);
    mWarning->setVisible(deleting);
}

void CAACWindow::SetProgressBarVisible(bool enabled) {
    mBusy = enabled;
    mStopButton->setVisible(enabled);
    if (enabled == mProgressEnabled)
        return;
    mProgressEnabled = enabled;
    mProgress->setEnabled(enabled);
}

void CAACWindow::SetProgress(bool busy) {
    if (busy) {
        SetProgressBarVisible(true);
        return;
    }
    mProgress->setValue(0);
    SetProgress(QObject::tr("Idle."), false);
}

void CAACWindow::SetProgress(double fraction, bool busy) {
    mProgress->setValue(std::clamp(int(1000.0 * fraction), 0, 1000));
    SetProgressBarVisible(busy);
}

void CAACWindow::SetProgress(const QString &text, bool busy) {
    if (text != mStatus->text() && qEnvironmentVariableIsSet("MAVLET_TRACE"))
        std::fprintf(stderr, "mavlet: status %s\n", text.toUtf8().constData());
    mStatus->setText(text);
    SetProgressBarVisible(busy);
}

void CAACWindow::SetProgressFileName(const std::string &name) {
    // One name per line: the files being encoded at once.
    QStringList names = QString::fromUtf8(name.data(), qsizetype(name.size())).split(QLatin1Char('\n'));
    mFilesNow = int(names.size());
    for (QString &n : names)
        n = QStringLiteral("\u201C") + n.left(255) + QStringLiteral("\u201D");
    QString shown = names.value(0);
    if (names.size() > 1)
        shown = names.mid(0, names.size() - 1).join(QStringLiteral(", ")) + QObject::tr(" and ") + names.last();
    SetProgress(QStringLiteral("Encoding ") + shown + QStringLiteral("\u2026"), true);
}

OSStatus CAACWindow::ProcessItem(const CDragFlavor &flavor) {
    CDropSettings s;
    bool b = false;
    int16_t v = 0;
    QString folder;
    if (mController) {
        if (mController->GetPreference(prefkey::kDeleteOriginal, b) == noErr) s.deleteOriginal = b;
        if (mController->GetPreference(prefkey::kSkipAAC, b) == noErr) s.skipAAC = b;
        if (mController->GetPreference(prefkey::kPpmt, b) == noErr) s.ppmt = b;
        if (mController->GetPreference(prefkey::kDestinationChoice, v) == noErr) s.destination = v;
        if (mController->GetPreference(prefkey::kDestinationFolder, folder) == noErr)
            s.fixedFolder = QFile::encodeName(folder).toStdString();
        if (mController->GetPreference(prefkey::kUpdateITunes, v) == noErr) s.updateLibrary = v;
        if (mController->GetPreference(prefkey::kKeepHierarchy, b) == noErr) s.keepHierarchy = b;
    }
    const int ids[5] = {kCodecID, kBitRateID, kSampleRateID, kQualityID, kChannelsID};
    for (int i = 0; i < 5; ++i)
        s.popups[size_t(i)] = GetPopupValue(ids[i]);
    s.desktopFolder = QFile::encodeName(QStandardPaths::writableLocation(QStandardPaths::DesktopLocation)).toStdString();
    return CDropProcessor(mQueue, mID).ProcessItem(flavor, s);
}

QComboBox *CAACWindow::Popup(int id) const {
    return qobject_cast<QComboBox *>(FindControl({kControlSignature, id}));
}

int16_t CAACWindow::GetPopupValue(int id) const {
    const QComboBox *box = Popup(id);
    return box ? int16_t(box->currentIndex() + 1) : int16_t(0);
}

void CAACWindow::SetPopupValue(int id, int16_t item) {
    QComboBox *box = Popup(id);
    if (!box)
        return;
    int index = item - 1;
    const bool separator = index >= 0 && index < box->count() &&
                           box->itemData(index, Qt::AccessibleDescriptionRole).toString() == QLatin1String("separator");
    if (index < 0 || index >= box->count() || separator)
        index = kFallbackItem[id - kCodecID] - 1;
    box->setCurrentIndex(index);
}

QString CAACWindow::StatusText() const { return mStatus->text(); }
int CAACWindow::ProgressValue() const { return mProgress->value(); }
bool CAACWindow::WarningVisible() const { return !mWarning->isHidden(); }
QString CAACWindow::DestinationText() const { return mDestination->text(); }
