#pragma once
// The volume chooser, shown as a sheet on the installer window: a strip of the writable volumes,
// each a large button with its icon, name, size and free space, marked with the green arrow or
// the stop sign. OK performs Next, Cancel (or Escape) Previous. It is filled once, when first
// shown, and keeps its selection for the rest of the run.
#include "VolumeSelection.h"

#include <QDialog>
#include <QPixmap>

#include <memory>

class AppController;
class QButtonGroup;
class QLabel;
class QPushButton;
class QScrollArea;
class QToolButton;

class VolumeController : public QDialog {
    Q_OBJECT
public:
    // `source` lists the mounted volumes (the system's mount table in the program).
    VolumeController(AppController &controller, std::shared_ptr<VolumeSource> source, QWidget *window);
    ~VolumeController() override;

    // Shows the sheet, filling it the first time.
    void run();
    bool isFilled() const { return selection_ != nullptr; }
    const VolumeSelection *selection() const { return selection_.get(); }
    QList<QToolButton *> cellButtons() const;
    QPushButton *okButton() const { return okButton_; }
    QPushButton *cancelButton() const { return cancelButton_; }
    QString selectedDiskText() const;
    QString diskSpaceText() const;
    // Whether the selected-volume picture is the stop sign.
    bool showsStopSign() const { return showsStop_; }

    void volumeCellAction(int index);
    void okButtonAction();
    void cancelButtonAction();

private:
    void windowDidLoad();
    void setupVolumeCell(QToolButton *button, const VolumeCell &cell);
    void didEndSelectVolumeSheet(int returnCode);

    AppController &_appController;
    std::shared_ptr<VolumeSource> source_;
    std::unique_ptr<VolumeSelection> selection_;
    QPixmap _ringImage, _arrowImage, _stopImage, diskImage_;
    QScrollArea *boxView_;
    QButtonGroup *group_;
    QLabel *diskSpaceField_, *iconView_, *selectedDiskField_;
    QPushButton *okButton_, *cancelButton_;
    bool showsStop_ = true;
    bool ending_ = false;
};
