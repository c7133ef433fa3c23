#pragma once
// The window side of the installer program, implemented by the window library when it is built:
// creates the QApplication and the window, drives an AppController, and returns the exit status.
// The program's main calls it for every run that is not unattended.
#include "InstallerOptions.h"

int runInstallerWindow(int &argc, char **argv, const InstallerOptions &options);
