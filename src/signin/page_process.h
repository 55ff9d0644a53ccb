#pragma once

#include "signin/web_engine_module.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QProcess>
#include <QUrl>
#include <QWidget>

#include <functional>

class QWindow;

// The web engine in a process of its own (web_page_process/): each page starts one, which loads the
// engine module, shows the page and ends with it, so the program never maps the engine, its threads or
// the graphics driver it draws with, and its memory after a sign-in is what it was before.
class PageProcessEngine final : public WebEngineModule {
public:
    PageProcessEngine(QString processPath, QString modulePath);
    [[nodiscard]] WebPage *createPage(const WebPageSetup &setup, WebPageClient &client) override;

private:
    QString m_processPath;
    QString m_modulePath;
};

class PageProcessView;

// One page in its process. Requests are written at once (the pipe keeps them until the process reads);
// reports come back on the main thread. A navigation is answered as soon as the client has decided.
class PageProcess final : public QObject, public WebPage {
    Q_OBJECT
public:
    PageProcess(const QString &processPath, const QString &modulePath, const WebPageSetup &setup,
                WebPageClient &client);
    ~PageProcess() override;

    [[nodiscard]] QWidget *view() const override;
    [[nodiscard]] QUrl url() const override { return m_url; }
    void load(const QUrl &url) override;
    void stop() override;
    void runScript(const QString &script, std::function<void(const QVariant &)> done) override;
    void close() override;

    // The view's calls.
    void viewShown(bool shown);
    void viewResized(const QSize &size);
    void viewFocused();

private:
    void send(const QJsonObject &message);
    void readReports();
    void handle(const QJsonObject &report);
    void ended();
    void unavailable(const QString &why);

    WebPageClient *m_client;
    QString m_modulePath;
    QProcess *m_process;
    QPointer<PageProcessView> m_view;
    QByteArray m_buffer;
    QUrl m_url;
    QHash<qint64, std::function<void(const QVariant &)>> m_scripts;
    qint64 m_lastScript = 0;
    bool m_ready = false;
};

// The page's place in the panel. Where the display server lets one program show another's window
// inside its own (X11), the page process's window is put here; elsewhere (offscreen) the page is drawn
// in its process alone and this stays empty. Its size, visibility and focus go to the page.
class PageProcessView final : public QWidget {
    Q_OBJECT
public:
    explicit PageProcessView(PageProcess &page);
    void embed(quintptr windowId);
    [[nodiscard]] QWidget *container() const { return m_container; }

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;

private:
    [[nodiscard]] bool mayShowPage() const;
    void showInside();

    PageProcess &m_page;
    QWidget *m_container = nullptr;
    quintptr m_windowId = 0;
};
