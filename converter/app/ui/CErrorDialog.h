#pragma once
// The conversion error dialog: a stop icon, the error's two lines, and "Stop" and "Continue"
// (only "OK" when going on is not offered). Runs application-modal; true means continue.
// Main thread only.
#include "CConverterTask.h"

class QWidget;

class CErrorDialog {
public:
    static bool ShowErrorMessage(const CConverterTask::ErrorInfo &info, QWidget *parent = nullptr);
    // The summary of a batch that ended (its counts, then its skipped and failed items), in a
    // window of its own that does not block the converter window. Main thread.
    static void ShowBatchSummary(const std::string &summary, QWidget *parent = nullptr);
};
