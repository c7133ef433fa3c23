#include "HtmlView.h"

#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStringDecoder>
#include <QTextDocument>

#include <cstdio>

namespace {
bool isNetworkScheme(const QUrl &url) {
    return url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https");
}

QNetworkRequest requestFor(const QUrl &url) {
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setTransferTimeout(HtmlView::kTransferTimeoutMs);
    return request;
}

// Pages and pictures larger than this are not shown.
constexpr qint64 kMaxBytes = 32 * 1024 * 1024;
}  // namespace

HtmlView::HtmlView(Formatter formatURL, QWidget *parent)
    : QTextBrowser(parent), formatURL_(std::move(formatURL)), network_(new QNetworkAccessManager(this)) {
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setFrameShape(QFrame::Box);
    setFrameShadow(QFrame::Plain);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    connect(this, &QTextBrowser::anchorClicked, this, &HtmlView::htmlViewClickedOnLink);
}

void HtmlView::htmlViewClickedOnLink(const QUrl &link) {
    std::printf("clickedOnLink = %s\n", qPrintable(link.toString()));
    std::fflush(stdout);
    // A link to a place in the page shown scrolls there instead of loading a page.
    if (link.isRelative() && link.path().isEmpty() && link.hasFragment() && current_) {
        scrollToAnchor(link.fragment());
        return;
    }
    // Mail and other addresses the view cannot show go to the desktop's handler; the page stays.
    const QString scheme = link.scheme();
    if (!scheme.isEmpty() && !isNetworkScheme(link) && scheme != QLatin1String("file")) {
        QDesktopServices::openUrl(link);
        return;
    }
    loadHTMLView(link);
}

void HtmlView::loadHTMLView(const QUrl &address, const std::optional<QUrl> &fallback) {
    fallback_ = fallback;
    const QUrl url = formatURL_ ? formatURL_(address, current_) : address;
    if (pageReply_) {
        pageReply_->disconnect(this);
        pageReply_->abort();
        pageReply_->deleteLater();
        pageReply_ = nullptr;
    }
    if (url.isLocalFile()) {
        QFile f(url.toLocalFile());
        const bool ok = QFileInfo(f).isFile() && f.size() <= kMaxBytes && f.open(QIODevice::ReadOnly);
        showPage(url, ok ? f.readAll() : QByteArray(), QByteArray(), ok);
        return;
    }
    if (!isNetworkScheme(url)) {
        showPage(url, {}, {}, false);
        return;
    }
    pageReply_ = network_->get(requestFor(url));
    QNetworkReply *reply = pageReply_;
    connect(reply, &QNetworkReply::finished, this, [this, reply] {
        if (reply != pageReply_) return;
        pageReply_ = nullptr;
        reply->deleteLater();
        const bool ok = reply->error() == QNetworkReply::NoError;
        const QByteArray bytes = ok ? reply->read(kMaxBytes) : QByteArray();
        showPage(reply->url(), bytes, reply->header(QNetworkRequest::ContentTypeHeader).toByteArray(), ok);
    });
}

void HtmlView::showPage(const QUrl &address, const QByteArray &bytes, const QByteArray &contentType, bool ok) {
    if (!ok && fallback_ && *fallback_ != address) {
        const QUrl fallback = *fallback_;
        fallback_.reset();
        loadHTMLView(fallback);
        return;
    }
    fallback_.reset();
    current_ = address;
    // Requests for the old page's pictures no longer matter.
    for (QNetworkReply *r : std::as_const(pending_)) {
        r->disconnect(this);
        r->abort();
        r->deleteLater();
    }
    pending_.clear();
    requested_.clear();
    resources_.clear();
    document()->clear();
    document()->setBaseUrl(address);
    if (!ok) {
        clear();
    } else if (contentType.startsWith("text/plain") ||
               (contentType.isEmpty() && address.isLocalFile() &&
                QFileInfo(address.toLocalFile()).suffix().toLower() == QLatin1String("txt"))) {
        setPlainText(QString::fromUtf8(bytes));
    } else {
        QStringDecoder decoder = QStringDecoder::decoderForHtml(bytes);
        setHtml(decoder.isValid() ? QString(decoder(bytes)) : QString::fromUtf8(bytes));
    }
    emit pageLoaded(address, ok);
    if (pending_.isEmpty()) emit resourcesSettled();
}

QUrl HtmlView::absolute(const QUrl &name) const {
    return name.isRelative() ? document()->baseUrl().resolved(name) : name;
}

QVariant HtmlView::loadResource(int type, const QUrl &name) {
    const QUrl url = absolute(name);
    if (type == QTextDocument::StyleSheetResource || type == QTextDocument::ImageResource) {
        if (resources_.contains(url)) return resources_.value(url);
        if (url.isLocalFile()) {
            QFile f(url.toLocalFile());
            if (f.size() <= kMaxBytes && f.open(QIODevice::ReadOnly)) return f.readAll();
            return {};
        }
        if (isNetworkScheme(url) && !requested_.contains(url)) {
            requested_.insert(url);
            QNetworkReply *reply = network_->get(requestFor(url));
            pending_.insert(reply);
            connect(reply, &QNetworkReply::finished, this, [this, reply, name] { resourceArrived(reply, name); });
        }
        return {};
    }
    return QTextBrowser::loadResource(type, name);
}

void HtmlView::resourceArrived(QNetworkReply *reply, const QUrl &name) {
    pending_.remove(reply);
    reply->deleteLater();
    if (reply->error() == QNetworkReply::NoError) {
        const QByteArray bytes = reply->read(kMaxBytes);
        const QUrl url = absolute(name);
        resources_.insert(url, bytes);
        document()->addResource(QTextDocument::ImageResource, name, bytes);
        // Lay the page out again so the picture takes its place.
        document()->markContentsDirty(0, document()->characterCount());
        viewport()->update();
    }
    if (pending_.isEmpty()) emit resourcesSettled();
}
