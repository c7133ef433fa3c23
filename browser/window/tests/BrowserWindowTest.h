#pragma once
// The base of the tests that drive the whole browser window: prompts and desktop calls go to
// test doubles the test reads, the library is the test's temporary folder, and the program's
// folder (favorites fallback, saved scan memory, manual) lies inside it.
#include "BrowserDelegate.h"
#include "DesktopServices.h"
#include "Preferences.h"
#include "Prompter.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QString>
#include <QTemporaryDir>

#include <memory>

template <class Desktop>
class BrowserWindowTest : public ::testing::Test {
protected:
    // The doubles in place and the program's folder made; first thing in SetUp, under
    // ASSERT_NO_FATAL_FAILURE.
    void setUpLibrary() {
        Prompter::setShared(&prompts);
        DesktopServices::setShared(&desktop);
        lib = dir.path();
        app = lib + "/Applications";
        ASSERT_TRUE(QDir().mkpath(app));
        Preferences::setApplicationFolderForTesting(app);
    }
    void TearDown() override {
        controller.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        Preferences::setApplicationFolderForTesting(QString());
        afterWindowClosed();
        Prompter::setShared(nullptr);
        DesktopServices::setShared(nullptr);
    }
    // What a test removes once the window is gone and the program's folder is the user's again.
    virtual void afterWindowClosed() {}

    RecordingPrompter prompts;
    Desktop desktop;
    QTemporaryDir dir;
    QString lib, app;
    std::unique_ptr<BrowserDelegate> controller;
};
