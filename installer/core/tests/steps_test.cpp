// The step list and its bullets, the step machine, the controls and the placeholders.
#include "InstallerTestSupport.h"

#include <gtest/gtest.h>

namespace {

QVariantMap scriptWith(const QVariantList &actions, const QVariantMap &more = {}) {
    QVariantMap s = more;
    s.insert(QStringLiteral("Action List"), actions);
    return s;
}

const QString kReadMe = QStringLiteral("Display Read Me");
const QString kLicense = QStringLiteral("Display License");
const QString kInstall = QStringLiteral("Install Item");
const QString kScript = QStringLiteral("Execute Script");
const QString kSupport = QStringLiteral("Support Item");

TEST(StepList, BuildsStepsAndBulletsFromTheActions) {
    struct Case {
        const char *name;
        QVariantList actions;
        bool chooseVolume;
        QList<int> types;
        QStringList bullets;
        QList<int> bulletIndexes;
    } cases[] = {
        {"empty", {}, false, {100}, {QStringLiteral("Introduction")}, {0}},
        {"read me and two installs", {action(kReadMe), action(kInstall), action(kInstall)}, false, {2, 0, 0, 103},
         {QStringLiteral("Read Me"), QStringLiteral("Installing"), QStringLiteral("Finished")}, {0, 1, 1, 2}},
        {"with a volume step", {action(kReadMe), action(kInstall), action(kInstall)}, true, {2, 102, 0, 0, 103},
         {QStringLiteral("Read Me"), QStringLiteral("Select Destination"), QStringLiteral("Installing"), QStringLiteral("Finished")},
         {0, 1, 2, 2, 3}},
        {"install alone", {action(kInstall)}, false, {100, 0, 103},
         {QStringLiteral("Introduction"), QStringLiteral("Installing"), QStringLiteral("Finished")}, {0, 1, 2}},
        {"install alone with a volume step", {action(kInstall)}, true, {100, 102, 0, 103},
         {QStringLiteral("Introduction"), QStringLiteral("Select Destination"), QStringLiteral("Installing"), QStringLiteral("Finished")},
         {0, 1, 2, 3}},
        {"no action type is an install", {action(QString())}, false, {100, 0, 103},
         {QStringLiteral("Introduction"), QStringLiteral("Installing"), QStringLiteral("Finished")}, {0, 1, 2}},
        {"a support item makes nothing", {action(kReadMe), action(kSupport)}, false, {2}, {QStringLiteral("Read Me")}, {0}},
        {"unknown types make nothing", {action(QStringLiteral("Format Disk")), action(kReadMe)}, false, {2},
         {QStringLiteral("Read Me")}, {0}},
        {"a support item splits a run of installs", {action(kInstall), action(kSupport), action(kScript)}, false,
         {100, 0, 6, 103},
         {QStringLiteral("Introduction"), QStringLiteral("Installing"), QStringLiteral("Script"), QStringLiteral("Finished")},
         {0, 1, 2, 3}},
        {"install and script share a bullet; a display step ends the run", {action(kLicense), action(kInstall), action(kScript), action(kReadMe)},
         false, {3, 0, 6, 2},
         {QStringLiteral("License"), QStringLiteral("Installing"), QStringLiteral("Read Me")}, {0, 1, 1, 2}},
        {"bullet titles", {action(kReadMe, {{QStringLiteral("Bullet Title"), QStringLiteral("Notes")}}),
                           action(kScript, {{QStringLiteral("Bullet Title"), QStringLiteral("Setup")}})},
         false, {2, 6, 103}, {QStringLiteral("Notes"), QStringLiteral("Setup"), QStringLiteral("Finished")}, {0, 1, 2}},
    };
    for (const Case &c : cases) {
        ControllerFixture f;
        QVariantMap more;
        if (c.chooseVolume)
            more.insert(QStringLiteral("Choose Volume"), QStringLiteral("TRUE"));
        f.package.writeScript(scriptWith(c.actions, more));
        f.make();
        // Build the list without walking it: nothing is installed.
        f.ui.controls = {};
        f.controller->start();
        EXPECT_EQ(f.stepTypes(), c.types) << c.name;
        EXPECT_EQ(f.bulletTitles(), c.bullets) << c.name;
        EXPECT_EQ(f.bulletIndexes(), c.bulletIndexes) << c.name;
    }
}

TEST(StepMachine, EmptyScriptShowsWelcomeAndNextQuits) {
    ControllerFixture f;
    f.start(scriptWith({}));
    EXPECT_EQ(f.controller->currentStepIndex(), 0);
    EXPECT_EQ(f.ui.controls.nextTitle, QStringLiteral("Quit"));
    EXPECT_EQ(f.ui.headings.last(), QStringLiteral("Welcome"));
    ASSERT_EQ(f.ui.shown.size(), 1);
    f.controller->nextStepAction();
    ASSERT_TRUE(f.ui.quitCode);
    EXPECT_EQ(*f.ui.quitCode, 0);
    EXPECT_TRUE(f.package.log().contains(QStringLiteral("Installation finished on ")));
}

TEST(StepMachine, ControlsFollowTheCurrentAndNextSteps) {
    ControllerFixture f;
    f.package.writeItem(QStringLiteral("run.sh"), "#!/bin/sh\nexit 0\n", 0755);
    f.start(scriptWith({action(kReadMe), action(QStringLiteral("Display Graphic")),
                        action(kScript, {{QStringLiteral("File Path"), QStringLiteral("run.sh")}}), action(kLicense)}));
    EXPECT_EQ(f.currentType(), 2);
    EXPECT_EQ(f.ui.controls, (ControlsState{QStringLiteral("Continue"), true, false, true, false}));
    f.controller->nextStepAction();
    EXPECT_EQ(f.currentType(), 1);
    EXPECT_EQ(f.ui.controls, (ControlsState{QStringLiteral("Install"), true, true, false, false}));
    f.controller->nextStepAction();  // the script runs; its controls are off until it completes
    EXPECT_EQ(f.currentType(), 6);
    EXPECT_EQ(f.ui.controls, (ControlsState{QStringLiteral("Continue"), false, false, false, true}));
    ASSERT_TRUE(waitUntil([&] { return f.currentType() == 3; }));  // moved on by itself
    // No way back past the script that ran.
    EXPECT_EQ(f.ui.controls, (ControlsState{QStringLiteral("Quit"), true, false, true, false}));
}

// Previous passes over the volume step; once installs and scripts have run there is no way back
// past them (going forward again would run them a second time), only between the steps after.
TEST(StepMachine, PreviousPassesOverTheVolumeStepButNeverBackIntoWorkThatRan) {
    ControllerFixture f;
    f.package.writeItem(QStringLiteral("Item"));
    f.package.writeItem(QStringLiteral("run.sh"), "#!/bin/sh\nexit 0\n", 0755);
    f.prompt.answers[AlertRequest::Kind::License] = {0};
    f.start(scriptWith({action(kReadMe), action(kInstall, {{QStringLiteral("File Path"), QStringLiteral("Item")},
                                                           {QStringLiteral("Install To"), f.package.dest()}}),
                        action(kScript, {{QStringLiteral("File Path"), QStringLiteral("run.sh")}}), action(kLicense),
                        action(QStringLiteral("Display Graphic"))},
                       {{QStringLiteral("Choose Volume"), QStringLiteral("TRUE")}}));
    ASSERT_EQ(f.stepTypes(), (QList<int>{2, 102, 0, 6, 3, 1}));
    StepObject *readMe = f.controller->stepList()[0].get();
    f.controller->nextStepAction();
    EXPECT_EQ(f.currentType(), 102);
    f.controller->previousStepAction();  // the chooser's Cancel: back to the read me
    EXPECT_EQ(f.currentType(), 2);
    EXPECT_EQ(f.ui.shown.last(), readMe);
    f.controller->nextStepAction();
    f.controller->nextStepAction();  // the chooser's OK: the work runs
    ASSERT_TRUE(waitUntil([&] { return f.currentType() == 3; }));
    EXPECT_EQ(f.ui.volumeChooserRuns, 2);
    EXPECT_FALSE(f.ui.controls.previousEnabled);
    f.controller->previousStepAction();
    EXPECT_EQ(f.currentType(), 3);
    f.controller->nextStepAction();  // agreed: on to the picture, then back to the licence
    ASSERT_EQ(f.currentType(), 1);
    EXPECT_TRUE(f.ui.controls.previousEnabled);
    f.controller->previousStepAction();
    EXPECT_EQ(f.currentType(), 3);
    EXPECT_FALSE(f.ui.controls.previousEnabled);
    EXPECT_EQ(f.package.log().count(QStringLiteral("\"Item\" at ")), 1);
    // From the first step Previous does nothing.
    ControllerFixture first;
    first.start(scriptWith({action(kReadMe), action(kLicense)}));
    first.controller->previousStepAction();
    EXPECT_EQ(first.controller->currentStepIndex(), 0);
}

// After the finish, Previous goes nowhere: the work steps are behind it.
TEST(StepMachine, PreviousStaysWhenOnlyPassedOverStepsAreBefore) {
    ControllerFixture f;
    f.package.writeItem(QStringLiteral("Item"));
    // The install is not the first action, so no welcome step comes before the volume step.
    f.start(scriptWith({action(kSupport), action(kInstall, {{QStringLiteral("File Path"), QStringLiteral("Item")},
                                                            {QStringLiteral("Install To"), f.package.dest()}})},
                       {{QStringLiteral("Choose Volume"), QStringLiteral("TRUE")}}));
    ASSERT_EQ(f.stepTypes(), (QList<int>{102, 0, 103}));
    f.prompt.holdBack = true;  // keep the finish alert open
    f.controller->nextStepAction();
    ASSERT_TRUE(waitUntil([&] { return f.currentType() == 103; }));
    f.controller->previousStepAction();
    EXPECT_EQ(f.currentType(), 103);
    EXPECT_EQ(f.ui.volumeChooserRuns, 1);
}

TEST(StepMachine, LicenceMustBeAgreedOnceAndOnlyForward) {
    ControllerFixture f;
    f.start(scriptWith({action(kReadMe), action(kLicense), action(QStringLiteral("Display Graphic"))}));
    f.controller->nextStepAction();
    ASSERT_EQ(f.currentType(), 3);
    f.prompt.answers[AlertRequest::Kind::License] = {1};  // Disagree
    f.controller->nextStepAction();
    EXPECT_EQ(f.currentType(), 3);
    ASSERT_EQ(f.prompt.asked.size(), 1);
    EXPECT_EQ(f.prompt.asked[0].title, QStringLiteral("License Agreement"));
    EXPECT_EQ(f.prompt.asked[0].buttons, (QStringList{QStringLiteral("Agree"), QStringLiteral("Disagree")}));
    f.controller->nextStepAction();  // Agree (default answer)
    EXPECT_EQ(f.currentType(), 1);
    f.controller->previousStepAction();
    EXPECT_EQ(f.currentType(), 3);
    f.controller->previousStepAction();  // back from a licence: no question
    EXPECT_EQ(f.currentType(), 2);
    f.controller->nextStepAction();
    f.controller->nextStepAction();  // agreed once: no question again
    EXPECT_EQ(f.currentType(), 1);
    EXPECT_EQ(f.prompt.asked.size(), 2);
}

TEST(Substitution, ReplacesEachPlaceholderLeftToRight) {
    ControllerFixture f;
    AppController &c = f.start(scriptWith({}));
    c.setInstallVolume(QStringLiteral("/Vol"));
    const QString self = Package(f.package.path()).path();
    const QString items = self + QStringLiteral("/Resources/Installer Items");
    struct Case {
        QString in, out;
    } cases[] = {
        {QStringLiteral("%INSTALL_VOLUME%%INSTALL_VOLUME%"), QStringLiteral("/Vol/Vol")},
        {QStringLiteral("a%INSTALL_VOLUME%b%INSTALLER_ITEMS%c%SELF%d"), QStringLiteral("a/Volb") + items + QStringLiteral("c") + self + QStringLiteral("d")},
        {QStringLiteral("%install_volume% %INSTALL_VOLUME"), QStringLiteral("%install_volume% %INSTALL_VOLUME")},
        {QStringLiteral("no placeholders"), QStringLiteral("no placeholders")},
    };
    for (const Case &k : cases)
        EXPECT_EQ(c.substituteVariables(k.in), k.out) << k.in.toStdString();
    // An inserted value holding a placeholder is not substituted again.
    c.setInstallVolume(QStringLiteral("%INSTALL_VOLUME%"));
    EXPECT_EQ(c.substituteVariables(QStringLiteral("%INSTALL_VOLUME%/x")), QStringLiteral("%INSTALL_VOLUME%/x"));
}

TEST(HtmlStep, FormatsAddresses) {
    const QUrl base(QStringLiteral("file:///pkg/Web/index.html"));
    struct Case {
        QString in;
        std::optional<QUrl> document;
        QString out;
    } cases[] = {
        {QStringLiteral("www.example.com"), std::nullopt, QStringLiteral("http://www.example.com/")},
        {QStringLiteral("https://example.com"), std::nullopt, QStringLiteral("https://example.com/")},
        {QStringLiteral("https://example.com/docs"), std::nullopt, QStringLiteral("https://example.com/docs/")},
        {QStringLiteral("https://example.com/page.html"), std::nullopt, QStringLiteral("https://example.com/page.html")},
        {QStringLiteral("details.html"), base, QStringLiteral("file:///pkg/Web/details.html")},
        {QStringLiteral("sub"), base, QStringLiteral("file:///pkg/Web/sub/")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(HtmlObject::formatURL(QUrl(c.in), c.document).toString(), c.out) << c.in.toStdString();
}

}  // namespace
