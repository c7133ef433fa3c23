#pragma once
// The conversion error dialog: a stop icon, the error's two lines, and "Stop" and "Continue"
// (only "OK" when going on is not offered). Runs application-modal; true means continue.
// Main thread only.
#include "CConverterTask.h"

class QWidget;

class CErrorDialog {
public:
    static bool ShowErrorMessage(const CConverterTask::ErrorInfo &info, QWidget *parent = nullptr);
};
