#pragma once
// The web page step's view: a QTextBrowser whose pages and pictures are fetched through
// QtNetwork (QTextBrowser reads only local files itself). Links load into the same view through
// the step's address rules. Loading never blocks the window: pictures appear as they arrive.
#include <QHash>
#include <QSet>
#include <QTextBrowser>
#include <QUrl>

#include <functional>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;

class HtmlView : public QTextBrowser {
    Q_OBJECT
public:
    // `formatURL` turns a clicked or first address into the one to load, given the current
    // document's address (none before the first page).
    using Formatter = std::function<QUrl(const QUrl &, const std::optional<QUrl> &)>;
    explicit HtmlView(Formatter formatURL, QWidget *parent = nullptr);

    // Loads `address` through the formatter into a new document. When that page cannot be
    // read and `fallback` is given (the step's own file), the fallback is shown instead.
    void loadHTMLView(const QUrl &address, const std::optional<QUrl> &fallback = std::nullopt);
    // The address of the page shown, none before the first page has loaded.
    const std::optional<QUrl> &currentDocument() const { return current_; }
    // Requests still running (page and pictures).
    int pendingRequests() const { return int(pending_.size()); }
    // How long a request may stall before it is given up.
    static constexpr int kTransferTimeoutMs = 15000;

signals:
    // A page finished loading (ok false: it could not be read; the view is then empty).
    void pageLoaded(const QUrl &address, bool ok);
    // The pictures of the page are all in (or given up).
    void resourcesSettled();

protected:
    QVariant loadResource(int type, const QUrl &name) override;

private:
    void htmlViewClickedOnLink(const QUrl &link);
    void showPage(const QUrl &address, const QByteArray &bytes, const QByteArray &contentType, bool ok);
    void resourceArrived(QNetworkReply *reply, const QUrl &name);
    QUrl absolute(const QUrl &name) const;

    Formatter formatURL_;
    QNetworkAccessManager *network_;
    std::optional<QUrl> current_;
    std::optional<QUrl> fallback_;
    QNetworkReply *pageReply_ = nullptr;
    QHash<QUrl, QByteArray> resources_;
    QSet<QNetworkReply *> pending_;
    QSet<QUrl> requested_;
};
