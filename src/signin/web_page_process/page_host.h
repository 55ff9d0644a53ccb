#pragma once

#include "signin/web_engine_module.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QSocketNotifier>

#include <memory>

class QPluginLoader;

// The page process's side of the pipe: loads the web engine module, makes the one sign-in page the
// program asks for, carries out the program's requests (load, stop, scripts, size, focus, close) and
// passes the page's reports back. A navigation waits for the program's answer, as the engine waits for
// the navigation policy. The process ends when the page is closed or the program goes (end of input).
class PageHost : public QObject, private WebPageClient {
    Q_OBJECT
public:
    PageHost(int input, int output, QString modulePath);
    ~PageHost() override;

    // Loads the module and says "ready" or "failed"; false when it failed.
    bool start();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void readInput();
    void handleWaiting();
    // Takes what has arrived; false at the end of input.
    bool fill();
    void handle(const QJsonObject &message);
    void makePage(const QJsonObject &setup);
    void send(const QJsonObject &message);
    void finish();

    bool acceptNavigation(const QUrl &url, Navigation type, bool isMainFrame) override;
    void channelMessage(const QString &origin, const QJsonValue &body) override;
    void loadingChanged(const Load &load) override;
    void pageUnavailable(const QString &) override {}

    int m_input;
    int m_output;
    QString m_modulePath;
    QSocketNotifier m_readable;
    QByteArray m_buffer;
    QList<QJsonObject> m_waiting; // what came while a navigation waited for its answer
    std::unique_ptr<QPluginLoader> m_loader;
    WebEngineModule *m_module = nullptr;
    WebPage *m_page = nullptr;
    qint64 m_lastNavigation = 0;
    bool m_finished = false;
};
