#pragma once

#include <QWidget>

class QCloseEvent;

// The floating panel: stays above other programs' windows, is shown without being
// activated and does not take the keyboard on a click, so that the music player stays the
// active window while the user taps. An Alt-click or a Ctrl-click (window managers often
// keep Alt-click for moving windows) lets it take the keyboard from then on.
class LumoiTunesInspector : public QWidget {
    Q_OBJECT
public:
    explicit LumoiTunesInspector(QWidget *parent = nullptr);

    // A mouse press on the panel with these modifiers: an Alt or Ctrl press turns keyMode on
    // (for good) and asks for the keyboard. Answers keyMode.
    bool canBecomeKeyWindow(Qt::KeyboardModifiers modifiers);
    bool keyMode() const { return keyMode_; }
    // The panel is never the main window of the program.
    bool canBecomeMainWindow() const { return false; }

signals:
    void didBecomeKey();
    // The user closes the panel; the answer is always yes (the program quits).
    void shouldClose();
    // The window manager minimised, maximised or made it full screen: the panel has none of
    // these, and is put back.
    void windowStateLost();

protected:
    void closeEvent(QCloseEvent *event) override;
    bool event(QEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    bool keyMode_ = false;
};
