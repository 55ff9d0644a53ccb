#pragma once

#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

// A small HTTP server for the tests: serves fixed pages by path on a loopback address of the test's
// choice (127.0.0.2 stands in for a sign-in server, which must not be a hand-off address) and records
// every request's target. One request per connection, then the connection closes. Main thread.
class TestWebServer : public QObject {
    Q_OBJECT
public:
    struct Page {
        int status = 200;
        QByteArray body;
        QByteArray contentType = "text/html; charset=utf-8";
        QList<QPair<QByteArray, QByteArray>> headers;
    };

    explicit TestWebServer(const QHostAddress &address = QHostAddress(QStringLiteral("127.0.0.2"))) {
        QObject::connect(&m_server, &QTcpServer::newConnection, this, &TestWebServer::accept);
        m_listening = m_server.listen(address, 0);
    }

    [[nodiscard]] bool listening() const { return m_listening; }
    // "http://<address>:<port>" followed by the path.
    [[nodiscard]] QString url(const QString &path) const {
        return QStringLiteral("http://%1:%2%3")
            .arg(m_server.serverAddress().toString())
            .arg(m_server.serverPort())
            .arg(path);
    }
    [[nodiscard]] quint16 port() const { return m_server.serverPort(); }

    void setPage(const QString &path, const Page &page) { m_pages.insert(path, page); }
    void setPage(const QString &path, const QByteArray &html) {
        m_pages.insert(path, Page{200, html, "text/html; charset=utf-8", {}});
    }

    // Every request target (path and query, as sent), in order.
    [[nodiscard]] const QStringList &requests() const { return m_requests; }

Q_SIGNALS:
    void requested(const QString &target);

private:
    void accept() {
        while (QTcpSocket *socket = m_server.nextPendingConnection()) {
            QObject::connect(socket, &QTcpSocket::readyRead, this, [this, socket] { read(socket); });
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    }

    void read(QTcpSocket *socket) {
        QByteArray &buffer = m_buffers[socket];
        buffer += socket->readAll();
        if (!buffer.contains("\r\n\r\n")) return;
        const QList<QByteArray> requestLine = buffer.left(buffer.indexOf("\r\n")).split(' ');
        m_buffers.remove(socket);
        const QString target = requestLine.size() > 1 ? QString::fromLatin1(requestLine.at(1)) : QString();
        m_requests << target;
        const QString path = QUrl(target).path();
        const auto it = m_pages.constFind(path);
        const Page page =
            it == m_pages.cend() ? Page{404, "<html><body>not here</body></html>", "text/html", {}} : *it;
        QByteArray reply = "HTTP/1.1 " + QByteArray::number(page.status) +
                           " X\r\nContent-Type: " + page.contentType +
                           "\r\nContent-Length: " + QByteArray::number(page.body.size()) +
                           "\r\nCache-Control: no-store\r\nConnection: close\r\n";
        for (const auto &[name, value] : page.headers)
            reply += name + ": " + value + "\r\n";
        reply += "\r\n" + page.body;
        socket->write(reply);
        socket->disconnectFromHost();
        Q_EMIT requested(target);
    }

    QTcpServer m_server;
    bool m_listening = false;
    QHash<QString, Page> m_pages;
    QHash<QTcpSocket *, QByteArray> m_buffers;
    QStringList m_requests;
};
