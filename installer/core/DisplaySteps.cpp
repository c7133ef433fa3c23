#include "DisplaySteps.h"

#include "ActionMenuData.h"
#include "AppController.h"

#include <QFileInfo>

WelcomeObject::WelcomeObject(const ActionDictionary &properties, AppController &controller)
    : StepObject(properties, controller) {
    setStepType(kWelcomeType);
}

void WelcomeObject::beginStep() {
    StepObject::beginStep();
    controller().setCurrentDisplay(*this);
}

QString WelcomeObject::imagePath() const { return controller().package().pictureResource(QStringLiteral("welcome")); }

ImageObject::ImageObject(const ActionDictionary &properties, AppController &controller)
    : StepObject(properties, controller) {
    setStepType(kDisplayGraphicType);
}

void ImageObject::beginStep() {
    StepObject::beginStep();
    controller().setCurrentDisplay(*this);
}

TextObject::TextObject(const ActionDictionary &properties, AppController &controller)
    : StepObject(properties, controller) {
    const int type = ActionMenuData::shared().actionStringToType(properties.value(QStringLiteral("Action Type")));
    setStepType(type == kDisplayLicenseType ? kDisplayLicenseType : kDisplayReadMeType);
    hasAgreed_ = stepType() == kDisplayReadMeType;
}

void TextObject::beginStep() {
    StepObject::beginStep();
    controller().setCurrentDisplay(*this);
}

void TextObject::endStep(int direction) {
    if (direction != 0 || hasAgreed_) {
        StepObject::endStep(direction);
        return;
    }
    AlertRequest alert{AlertRequest::Kind::License, AlertRequest::Style::Informational,
                       QStringLiteral("License Agreement"),
                       QStringLiteral("To install the software, you must agree to the terms of this software license agreement."),
                       {QStringLiteral("Agree"), QStringLiteral("Disagree")}, true, {}};
    controller().prompt().show(alert, [this](int button) { licenseSheetDismiss(button); });
}

void TextObject::licenseSheetDismiss(int returnCode) {
    hasAgreed_ = returnCode == 0;
    if (hasAgreed_)
        controller().endStepFinished(0);
}

HtmlObject::HtmlObject(const ActionDictionary &properties, AppController &controller)
    : StepObject(properties, controller) {
    setStepType(kDisplayHTMLType);
    fileURL_ = actionString(properties, QStringLiteral("Live URL"));
}

void HtmlObject::beginStep() {
    StepObject::beginStep();
    controller().setCurrentDisplay(*this);
}

std::optional<QUrl> HtmlObject::initialAddress() const {
    if (!fileURL_.isEmpty() && controller().internetAvailable()) {
        const QUrl live(fileURL_, QUrl::StrictMode);
        if (live.isValid())
            return live;
    }
    if (QFileInfo(filePath()).isFile())
        return QUrl::fromLocalFile(filePath());
    return std::nullopt;
}

QUrl HtmlObject::formatURL(const QUrl &url, const std::optional<QUrl> &currentDocument) {
    QString s = url.toString();
    const QString path = url.path();
    // A bare host name ("www.example.com") parses as a relative path; with no document to be
    // relative to, it is a host.
    const bool bareHost = url.scheme().isEmpty() && url.host().isEmpty() && !currentDocument &&
                          !path.isEmpty() && !path.contains(QLatin1Char('/'));
    if (!path.isEmpty() && !bareHost) {
        QUrl parsed = url;
        if (QFileInfo(path).suffix().isEmpty() && !s.endsWith(QLatin1Char('/'))) {
            s += QLatin1Char('/');
            parsed = QUrl(s);
        }
        if (!currentDocument || !parsed.scheme().isEmpty())
            return parsed.adjusted(QUrl::NormalizePathSegments);
        return currentDocument->resolved(parsed);
    }
    s += QLatin1Char('/');
    if (url.scheme().isEmpty())
        s.prepend(QStringLiteral("http://"));
    return QUrl(s);
}

MovieObject::MovieObject(const ActionDictionary &properties, AppController &controller)
    : StepObject(properties, controller) {
    setStepType(kDisplayMovieType);
    showMovieController_ = scriptBool(properties.value(QStringLiteral("Show Movie Controller")));
    autoplayMovie_ = scriptBool(properties.value(QStringLiteral("Autoplay Movie")));
}

void MovieObject::beginStep() {
    StepObject::beginStep();
    controller().setCurrentDisplay(*this);
}

VolumeObject::VolumeObject(const ActionDictionary &properties, AppController &controller)
    : StepObject(properties, controller) {
    setStepType(kSelectVolumeType);
}

void VolumeObject::beginStep() {
    StepObject::beginStep();
    controller().ui().runVolumeChooser(*this);
}
