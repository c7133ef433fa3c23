#pragma once
// The installer window: the package's background picture, the outline on the left, the heading
// and the translucent content box on the right, the branding strip under the box, and along the
// bottom the progress bar with the item's name, Save and Print, Previous and Next. It lays
// itself out by hand so that it resizes sensibly: the box grows, the rest keeps its place.
#include <QPixmap>
#include <QWidget>

#include <functional>

class BulletView;
class MyBoxView;
class MyBrandingView;
class MyHeadingView;
class QLabel;
class QMenuBar;
class QProgressBar;
class QPushButton;
class QShortcut;

class AppWindow : public QWidget {
    Q_OBJECT
public:
    explicit AppWindow(QWidget *parent = nullptr);

    // Title and centring, once the package is known.
    void windowDidLoad(const QString &displayName);
    void setBackground(const QPixmap &picture);

    BulletView *bulletView() const { return bulletView_; }
    MyHeadingView *headingField() const { return headingView_; }
    MyBoxView *frameView() const { return boxView_; }
    MyBrandingView *brandingView() const { return brandingView_; }
    QPushButton *nextButton() const { return nextButton_; }
    QPushButton *previousButton() const { return previousButton_; }
    QPushButton *saveButton() const { return saveButton_; }
    QPushButton *printButton() const { return printButton_; }
    QProgressBar *progressBar() const { return progressBar_; }
    QMenuBar *menuBar() const { return menuBar_; }
    QLabel *progressNameField() const { return progressNameField_; }

    // Return and Enter press Next (when it is enabled) from every view of the window.
    void setNextButtonDefault(bool isDefault);
    bool nextButtonDefault() const { return nextDefault_; }
    // Called instead of closing: the quit decision is the controller's.
    std::function<void()> onCloseRequest;
    // Called when the window becomes active.
    std::function<void()> onBecameActive;

    static constexpr int kOutlineWidth = 180;
    // The progress row: the name field wide (a sentence such as the password wait) or as usual
    // (an item's name beside the bar).
    void layoutProgress(bool wideName);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void layoutParts();

    QPixmap background_;
    BulletView *bulletView_;
    MyHeadingView *headingView_;
    MyBoxView *boxView_;
    MyBrandingView *brandingView_;
    QPushButton *nextButton_, *previousButton_, *saveButton_, *printButton_;
    QProgressBar *progressBar_;
    QLabel *progressNameField_;
    bool wideProgressName_ = false;
    QShortcut *returnKey_, *enterKey_;
    QMenuBar *menuBar_;
    bool nextDefault_ = false;
};
