/*
 * Routes commands from bound menu actions: DispatchCommand offers each command to the front
 * TWindow and then to ProcessCommand, and IsCommandEnabled asks the same two in turn. Opening a
 * menu triggers UpdateAllCommandStatus over the action map. Run schedules OpenApplication and then
 * enters the Qt event loop.
 */
#include "ZApplication.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QTimer>

namespace {
ZApplication* sInstance = nullptr;
}

ZApplication::ZApplication() : mHelper(new QObject) { sInstance = this; }

ZApplication::~ZApplication() {
  delete mHelper;
  // Clears the static pointer only if no later object has replaced it.
  if (sInstance == this) sInstance = nullptr;
}

ZApplication* ZApplication::Instance() { return sInstance; }

void ZApplication::SetMenubar(QMenuBar* menubar) {
  if (!menubar) return;
  // Connections use mHelper as their context, so they end when the helper is deleted.
  for (QMenu* menu : menubar->findChildren<QMenu*>())
    QObject::connect(menu, &QMenu::aboutToShow, mHelper, [this] { UpdateAllCommandStatus(); });
}

int ZApplication::Run() {
  // A zero timer fires once the loop is running, so OpenApplication runs after exec starts.
  QTimer::singleShot(0, mHelper, [this] { OpenApplication(); });
  return QApplication::exec();
}

void ZApplication::Quit() { QApplication::quit(); }

void ZApplication::OpenApplication() { DispatchCommand(kCommandNew); }

bool ZApplication::ProcessCommand(CommandID command) {
  if (command == kCommandQuit) {
    Quit();
    return true;
  }
  return false;
}

bool ZApplication::UpdateCommandStatus(CommandID, bool&) { return false; }

void ZApplication::BindCommand(QAction* action, CommandID command) {
  mCommands[action] = command;
  QObject::connect(action, &QAction::triggered, mHelper, [this, command] { DispatchCommand(command); });
  // Drops the map entry when the action is destroyed, so UpdateAllCommandStatus never touches a
  // dead action.
  QObject::connect(action, &QObject::destroyed, mHelper, [this, action] { mCommands.erase(action); });
}

bool ZApplication::DispatchCommand(CommandID command) {
  if (TWindow* front = TWindow::FrontWindow()) {
    if (front->HandleCommand(command)) return true;
  }
  return ProcessCommand(command);
}

bool ZApplication::IsCommandEnabled(CommandID command) {
  bool enabled = true;
  if (TWindow* front = TWindow::FrontWindow()) {
    if (front->UpdateCommandStatus(command, enabled)) return enabled;
  }
  // A front window that declined may still have written enabled, so the default is reset before
  // the application is asked.
  enabled = true;
  UpdateCommandStatus(command, enabled);
  return enabled;
}

void ZApplication::UpdateAllCommandStatus() {
  for (auto& [action, command] : mCommands) action->setEnabled(IsCommandEnabled(command));
}
