#pragma once
// Every alert and sheet of the installer goes through this one interface, so that the window
// shows them, the unattended run answers them from its options, and tests answer them directly.
#include <QString>
#include <QStringList>

#include <functional>

struct AlertRequest {
    // Which question this is, so that a non-interactive answerer need not read texts.
    enum class Kind {
        StartupFailure,    // a start-up check or the launch script failed; "Quit" only
        DiskSpace,         // not enough space on "/"; "Quit" only
        License,           // "Agree" (0) / "Disagree" (1)
        Replace,           // "Replace" (0) / "Don't Replace" (1)
        Finished,          // "Quit" (0) / "Continue" (1)
        QuitConfirmation,  // quitting while installing: "Quit" (0) / "Continue" (1)
        Authorization,     // the rights were not granted (no agent, refused); "OK" only
    };
    enum class Style { Informational, Warning, Critical };

    Kind kind;
    Style style = Style::Informational;
    QString title;            // window title of an alert, "" for a sheet without one
    QString message;
    QStringList buttons;      // first is the default
    bool sheet = false;       // attached to the installer window (else an application-modal alert)
    QString details;          // shown under the message, smaller ("" for none)
};

class Prompt {
public:
    virtual ~Prompt() = default;
    // Shows the alert; `done` is called once, on the main thread, with the index of the chosen
    // button, possibly before show returns. Main thread only.
    virtual void show(const AlertRequest &alert, std::function<void(int button)> done) = 0;
};
