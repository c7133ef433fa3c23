#pragma once
// The installer without a window: walks every step, prints each step and each error, answers
// the questions from the options, and ends with one of the UnattendedExit statuses. Needs a
// QCoreApplication (no display).
#include "InstallerOptions.h"

int runUnattended(const InstallerOptions &options);
