/*
 * A loopback HTTP server for tests. It listens on a port the system picks, reads each connection's
 * bytes until the headers end, and then looks up the requested path under the root folder. It
 * writes back either the file with a Content-Type or an empty 404, then closes the connection.
 * Each socket's partial request is kept in buffer_ between readyRead signals. A socket deletes
 * itself once it disconnects.
 */
#pragma once
// A small HTTP/1.0 server on 127.0.0.1 for tests: serves the files of one folder (GET only),
// answers 404 for the rest, and remembers the paths asked for.
#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>

class TestHttpServer : public QTcpServer {
public:
    explicit TestHttpServer(const QString &root) : root_(root) {
        // Port 0 lets the system choose a free port; url() reads it back through serverPort().
        listen(QHostAddress::LocalHost, 0);
        connect(this, &QTcpServer::newConnection, this, [this] {
            // One newConnection signal can stand for several waiting sockets, so the loop drains
            // them all.
            while (QTcpSocket *s = nextPendingConnection()) {
                // The socket is the context object, so this connection goes away when the socket
                // is deleted.
                connect(s, &QTcpSocket::readyRead, s, [this, s] { serve(s); });
                connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            }
        });
    }
    QString url(const QString &path) const {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(serverPort()).arg(path);
    }
    // The path of each answered request in arrival order, found files and 404s alike.
    QStringList requests;

private:
    void serve(QTcpSocket *s) {
        buffer_[s] += s->readAll();
        // A request that arrives in pieces is answered once, when the blank line ending the
        // headers has come.
        if (!buffer_[s].contains("\r\n\r\n")) return;
        // "GET /a.png HTTP/1.0" splits on spaces into three words; the second is the path.
        const QList<QByteArray> first = buffer_[s].left(buffer_[s].indexOf("\r\n")).split(' ');
        buffer_.remove(s);
        const QString path = first.size() > 1 ? QString::fromUtf8(first[1]) : QString();
        requests << path;
        // mid(1) drops the leading slash, so "/img/a.png" resolves to root/img/a.png.
        QFile f(QDir(root_).filePath(path.mid(1)));
        QByteArray reply;
        if (!path.contains(QLatin1String("..")) && f.open(QIODevice::ReadOnly)) {
            const QByteArray body = f.readAll();
            const QByteArray type = path.endsWith(".png") ? "image/png" : "text/html; charset=utf-8";
            reply = "HTTP/1.0 200 OK\r\nContent-Type: " + type + "\r\nContent-Length: " +
                    QByteArray::number(body.size()) + "\r\n\r\n" + body;
        } else {
            reply = "HTTP/1.0 404 Not Found\r\nContent-Length: 0\r\n\r\n";
        }
        s->write(reply);
        // HTTP/1.0 serves one request per connection; closing also marks the end of the body.
        s->disconnectFromHost();
    }
    QString root_;
    QHash<QTcpSocket *, QByteArray> buffer_;
};
