#pragma once
// The steps that show a view of their own. Their logic lives here; the window makes and keeps
// their views (InstallerUi::showStepView) and reads what it needs from these objects.
#include "ActionMenuData.h"
#include "StepObject.h"

#include <QUrl>

#include <optional>

// The welcome step (type 100): the package's "welcome" picture.
class WelcomeObject : public StepObject {
public:
    WelcomeObject(const ActionDictionary &properties, AppController &controller);
    void beginStep() override;
    bool hasView() const override { return true; }
    // The picture to show: the package's "welcome" resource, "" when there is none.
    QString imagePath() const;
};

// "Display Graphic" (type 1): the step's file, shown one pixel per point.
class ImageObject : public StepObject {
public:
    ImageObject(const ActionDictionary &properties, AppController &controller);
    void beginStep() override;
    bool hasView() const override { return true; }
};

// "Display Read Me" (2) and "Display License" (3): styled text (RTF, HTML or plain text) from
// the step's file. A licence must be agreed to before Next goes on.
class TextObject : public StepObject {
public:
    TextObject(const ActionDictionary &properties, AppController &controller);
    void beginStep() override;
    // Forward on a licence not yet agreed: asks through the prompt ("Agree" / "Disagree").
    void endStep(int direction) override;
    bool hasView() const override { return true; }
    bool hasAgreed() const { return hasAgreed_; }
    bool isLicense() const { return stepType() == kDisplayLicenseType; }
    // The answer to the licence sheet: button 0 "Agree", 1 "Disagree".
    void licenseSheetDismiss(int returnCode);

private:
    bool hasAgreed_;
};

// "Display HTML" (4): a live page when the network is available, else the step's file.
class HtmlObject : public StepObject {
public:
    HtmlObject(const ActionDictionary &properties, AppController &controller);
    void beginStep() override;
    bool hasView() const override { return true; }
    // "Live URL", "" when absent.
    const QString &fileURL() const { return fileURL_; }
    void setFileURL(const QString &url) { fileURL_ = url; }
    // The address to load first: the live URL when it is set, parses and the network is
    // available; else the step's file as a file URL when it exists; else nothing.
    std::optional<QUrl> initialAddress() const;
    // The address to load for `url`: a path without an extension gets a trailing "/"; an
    // address without a path gets "/" and, without a scheme, "http://" in front; a relative
    // address is resolved against `currentDocument` when one is loaded.
    static QUrl formatURL(const QUrl &url, const std::optional<QUrl> &currentDocument);
    // Whether the view has been made (on the first beginStep; then reused).
    bool viewCreated() const { return viewCreated_; }
    void setViewCreated(bool created) { viewCreated_ = created; }

private:
    QString fileURL_;
    bool viewCreated_ = false;
};

// "Display Movie" (5).
class MovieObject : public StepObject {
public:
    MovieObject(const ActionDictionary &properties, AppController &controller);
    void beginStep() override;
    bool hasView() const override { return true; }
    bool showMovieController() const { return showMovieController_; }
    void setShowMovieController(bool show) { showMovieController_ = show; }
    bool autoplayMovie() const { return autoplayMovie_; }
    void setAutoplayMovie(bool autoplay) { autoplayMovie_ = autoplay; }

private:
    bool showMovieController_;
    bool autoplayMovie_;
};

// The destination volume step (type 102): the window runs the volume chooser, whose OK performs
// Next and whose Cancel performs Previous.
class VolumeObject : public StepObject {
public:
    VolumeObject(const ActionDictionary &properties, AppController &controller);
    void beginStep() override;
};
