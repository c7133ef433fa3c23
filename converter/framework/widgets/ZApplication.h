#pragma once
// The application object over QApplication: commands (four-character codes) bound to menu
// actions go first to the front TWindow, then to ProcessCommand; UpdateCommandStatus runs before a
// menu shows. Quit ends the event loop; OpenApplication issues the command 'new '. Main thread only.
#include <QList>

#include <map>

#include "TWindow.h"

class QAction;
class QMenuBar;
class QObject;

inline constexpr CommandID kCommandNew = FourCC("new ");
inline constexpr CommandID kCommandQuit = FourCC("quit");

class ZApplication {
 public:
  ZApplication();
  virtual ~ZApplication();
  ZApplication(const ZApplication&) = delete;
  ZApplication& operator=(const ZApplication&) = delete;

  static ZApplication* Instance();

  // Installs the menu bar shown in every window (the object keeps no ownership).
  virtual void SetMenubar(QMenuBar* menubar);
  // Runs the event loop until Quit; returns its exit code.
  virtual int Run();
  virtual void Quit();
  // Called once when the loop starts: issues 'new '.
  virtual void OpenApplication();
  virtual bool ProcessCommand(CommandID command);
  virtual bool UpdateCommandStatus(CommandID command, bool& outEnabled);

  // Binds a menu action to a command (triggering it dispatches the command; its enabled state
  // follows UpdateCommandStatus when its menu opens).
  void BindCommand(QAction* action, CommandID command);
  // Sends a command to the front window, then to the application. True when handled.
  bool DispatchCommand(CommandID command);
  // Asks the front window, then the application, whether a command is enabled (default true).
  bool IsCommandEnabled(CommandID command);
  // Refreshes every bound action's enabled state.
  void UpdateAllCommandStatus();

 private:
  std::map<QAction*, CommandID> mCommands;
  QObject* mHelper = nullptr;
};
