/*
 * Runs a sign-in page in a child process and stands in for it here. Requests go out as JSON
 * messages on the child's standard input through send(); reports come back on its standard output,
 * where readReports() splits them and handle() passes them to the client. PageProcessView turns
 * its own show, hide, resize and focus events into requests and, on X11, holds the child's window.
 * m_client doubles as the "still open" mark: once close() or unavailable() has cleared it, nothing
 * more is reported.
 */
#include "signin/page_process.h"

#include "signin/web_page_process/page_wire.h"
#include "support/ui_log.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QJsonObject>
#include <QResizeEvent>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>
#include <chrono>
#include <utility>

namespace {

const QString kWeb = QStringLiteral("web");
// A closed page's process is given this long to end by itself before it is killed.
constexpr std::chrono::seconds kEndGrace{10};

// A missing key or a value that is not a string gives an empty string, so a malformed report does
// not stop the reading.
QString text(const QJsonObject &message, const char *key) {
    return message.value(QLatin1String(key)).toString();
}

} // namespace

PageProcessEngine::PageProcessEngine(QString processPath, QString modulePath)
    : m_processPath(std::move(processPath))
    , m_modulePath(std::move(modulePath)) {}

WebPage *PageProcessEngine::createPage(const WebPageSetup &setup, WebPageClient &client) {
    // Made without a parent: close() is what frees the page, by deleteLater().
    return new PageProcess(m_processPath, m_modulePath, setup, client);
}

PageProcess::PageProcess(const QString &processPath, const QString &modulePath, const WebPageSetup &setup,
                         WebPageClient &client)
    : m_client(&client)
    , m_modulePath(modulePath)
    , m_process(new QProcess(this)) {
    m_view = new PageProcessView(*this);
    m_view->resize(setup.viewSize);
    // The child's error output goes straight to this program's own, which leaves standard output
    // to the reports alone.
    m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QObject::connect(m_process, &QProcess::readyReadStandardOutput, this, &PageProcess::readReports);
    QObject::connect(m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            unavailable(QStringLiteral("the sign-in page's process did not start: ") +
                        m_process->errorString());
    });
    QObject::connect(m_process, &QProcess::finished, this, &PageProcess::ended);
    m_process->start(processPath, {modulePath});
    // Written while the process may still be starting; QProcess keeps the bytes until it can pass
    // them on. It goes out right after the start so that the setup comes ahead of every other
    // request.
    send({{QStringLiteral("op"), QStringLiteral("page")},
          {QStringLiteral("setup"), PageWire::fromSetup(setup)}});
}

PageProcess::~PageProcess() {
    // The view holds a reference to this object and calls it from its events, so it goes first. If
    // its parent widget has already deleted it, the QPointer is null and this does nothing.
    delete m_view;
    // Deleted without close() (the program is ending): the process is asked to end, and waited for; its
    // end is no report to a client that is going too.
    m_client = nullptr;
    // waitForFinished() below can emit signals, and none of them may reach an object that is half
    // destroyed. After close() m_process is null and the rest is skipped.
    if (m_process) QObject::disconnect(m_process, nullptr, this, nullptr);
    if (m_process && m_process->state() != QProcess::NotRunning) {
        send({{QStringLiteral("op"), QStringLiteral("close")}});
        m_process->closeWriteChannel();
        if (!m_process->waitForFinished(int(std::chrono::milliseconds(kEndGrace).count()))) m_process->kill();
    }
}

QWidget *PageProcess::view() const {
    return m_view;
}

// Requests made after the process has ended, or after close() has given it away, are dropped
// silently.
void PageProcess::send(const QJsonObject &message) {
    if (m_process && m_process->state() != QProcess::NotRunning) m_process->write(PageWire::line(message));
}

void PageProcess::load(const QUrl &url) {
    send({{QStringLiteral("op"), QStringLiteral("load")},
          {QStringLiteral("url"), url.toString(QUrl::FullyEncoded)}});
}

void PageProcess::stop() {
    send({{QStringLiteral("op"), QStringLiteral("stop")}});
}

void PageProcess::runScript(const QString &script, std::function<void(const QVariant &)> done) {
    // Ids start at 1, so 0, which a report without an id reads as, matches no waiting callback.
    const qint64 id = ++m_lastScript;
    m_scripts.insert(id, std::move(done));
    send({{QStringLiteral("op"), QStringLiteral("run")},
          {QStringLiteral("id"), id},
          {QStringLiteral("script"), script}});
}

// Gives the page up without blocking: the client hears nothing more, waiting script callbacks are
// dropped uncalled, and the process is left to finish by itself. The object lives until the event
// loop runs again, so the client may call this from inside a report.
void PageProcess::close() {
    m_client = nullptr;
    m_scripts.clear();
    send({{QStringLiteral("op"), QStringLiteral("close")}});
    // The process ends by itself once its page is gone; it is waited for apart from this object.
    QProcess *process = std::exchange(m_process, nullptr);
    // The channel closes once the queued bytes are written, so the "close" request still gets
    // through.
    process->closeWriteChannel();
    QObject::disconnect(process, nullptr, this, nullptr);
    // Moved to the application object, or the process would be deleted, and so killed, together
    // with this page.
    process->setParent(QCoreApplication::instance());
    if (process->state() == QProcess::NotRunning) {
        process->deleteLater();
    } else {
        QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
        // The process is the timer's context: if it ends within the 10 seconds it is deleted and
        // the kill never runs.
        QTimer::singleShot(kEndGrace, process, [process] { process->kill(); });
    }
    deleteLater();
}

void PageProcess::viewShown(bool shown) {
    send({{QStringLiteral("op"), shown ? QStringLiteral("show") : QStringLiteral("hide")}});
}

void PageProcess::viewResized(const QSize &size) {
    send({{QStringLiteral("op"), QStringLiteral("size")},
          {QStringLiteral("width"), size.width()},
          {QStringLiteral("height"), size.height()}});
}

void PageProcess::viewFocused() {
    send({{QStringLiteral("op"), QStringLiteral("focus")}});
}

void PageProcess::readReports() {
    if (!m_process) return;
    // A read can end in the middle of a message, so the buffer is kept from one call to the next.
    m_buffer += m_process->readAllStandardOutput();
    for (const QJsonObject &report : PageWire::takeMessages(m_buffer)) {
        // Checked before each report, because the one before it may have made the client close the
        // page.
        if (!m_client) return;
        handle(report);
    }
}

void PageProcess::handle(const QJsonObject &report) {
    const QString event = text(report, "ev");
    if (event == QLatin1String("ready")) {
        m_ready = true;
        uiLog(kWeb, QStringLiteral("web engine loaded from ") + logSafe(m_modulePath));
    } else if (event == QLatin1String("failed")) {
        unavailable(text(report, "error"));
    } else if (event == QLatin1String("window")) {
        // An id that is not a number becomes 0, which showInside() takes as no window.
        if (m_view) m_view->embed(quintptr(text(report, "id").toULongLong()));
    } else if (event == QLatin1String("nav")) {
        // Set before the client is asked, so that url() already gives the page's current address
        // while it decides about the new one.
        m_url = QUrl(text(report, "page"), QUrl::StrictMode);
        const int type = report.value(QStringLiteral("type")).toInt();
        const bool accept = m_client->acceptNavigation(
            QUrl(text(report, "url"), QUrl::StrictMode),
            WebPageClient::Navigation(std::clamp(type, 0, int(WebPageClient::Navigation::other))),
            report.value(QStringLiteral("main")).toBool());
        // The id is sent back as it came, to pair the answer with its question. If the client
        // closed the page while deciding, send() drops the answer.
        send({{QStringLiteral("op"), QStringLiteral("nav")},
              {QStringLiteral("id"), report.value(QStringLiteral("id"))},
              {QStringLiteral("accept"), accept}});
    } else if (event == QLatin1String("channel")) {
        m_client->channelMessage(text(report, "origin"), report.value(QStringLiteral("body")));
    } else if (event == QLatin1String("load")) {
        m_url = QUrl(text(report, "page"), QUrl::StrictMode);
        m_client->loadingChanged(PageWire::toLoad(report));
    } else if (event == QLatin1String("ran")) {
        // Taken out of the table, so a callback runs at most once; an unknown id gives an empty
        // function and is passed over.
        const auto done = m_scripts.take(report.value(QStringLiteral("id")).toInteger());
        if (done) done(report.value(QStringLiteral("value")).toVariant());
    }
}

void PageProcess::unavailable(const QString &why) {
    if (!m_client) return;
    // Cleared before the call, so the client is told once at most and may close the page from
    // inside it.
    WebPageClient *client = std::exchange(m_client, nullptr);
    client->pageUnavailable(why);
}

void PageProcess::ended() {
    // The page's process went while its page was open: what was on the screen is gone.
    if (!m_client || !m_ready) return;
    WebPageClient::Load load;
    load.status = WebPageClient::Load::Status::failed;
    // The last address the page reported with a navigation or a load.
    load.url = m_url;
    load.errorString = QStringLiteral("the sign-in page's process ended");
    m_client->loadingChanged(load);
}

PageProcessView::PageProcessView(PageProcess &page)
    : m_page(page) {
    setFocusPolicy(Qt::StrongFocus);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
}

// The window id and the showing of this view can come in either order. An id that comes first is
// kept for showEvent(); one that comes to a visible view is used at once.
void PageProcessView::embed(quintptr windowId) {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) return;
    m_windowId = windowId;
    if (isVisible()) showInside();
}

void PageProcessView::showInside() {
    // Put in while this view is on the screen in its own window: a container made before has nowhere
    // to put the page's window and leaves it on the screen by itself.
    if (m_container || !m_windowId) return;
    QWindow *foreign = QWindow::fromWinId(WId(m_windowId));
    if (!foreign) return;
    m_container = QWidget::createWindowContainer(foreign, this);
    // Focus stays with this view, whose focusInEvent() passes it on to the page's process.
    m_container->setFocusPolicy(Qt::NoFocus);
    layout()->addWidget(m_container);
    m_container->show();
    m_page.viewShown(true);
}

bool PageProcessView::mayShowPage() const {
    // On X the page's window is shown only once it is inside the panel, never as a window of its own.
    return m_container || QGuiApplication::platformName() != QLatin1String("xcb");
}

void PageProcessView::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    showInside();
    // On X11 with no window id yet, nothing is sent here; showInside() sends it when embed()
    // brings the id.
    if (mayShowPage()) m_page.viewShown(true);
}

void PageProcessView::hideEvent(QHideEvent *event) {
    QWidget::hideEvent(event);
    m_page.viewShown(false);
}

void PageProcessView::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    m_page.viewResized(event->size());
}

void PageProcessView::focusInEvent(QFocusEvent *event) {
    QWidget::focusInEvent(event);
    m_page.viewFocused();
}
