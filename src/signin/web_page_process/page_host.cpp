/*
 * Turns lines of JSON on the input descriptor into calls on one page, and the page's reports into
 * lines on the output. The normal path is readInput, which fills the buffer, queues the complete
 * messages and has handleWaiting take them one at a time. acceptNavigation is the exception: it
 * reads the same input itself in a blocking loop and queues what is not its answer. Both paths
 * share m_buffer and m_waiting, so requests keep their order. start must succeed before a page can
 * be made.
 */
#include "signin/web_page_process/page_host.h"

#include "signin/web_page_process/page_wire.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QJsonValue>
#include <QPluginLoader>
#include <QTimer>
#include <QWidget>

#include <cerrno>
#include <unistd.h>

namespace {

QString text(const QJsonObject &message, const char *key) {
    return message.value(QLatin1String(key)).toString();
}

} // namespace

PageHost::PageHost(int input, int output, QString modulePath)
    : m_input(input)
    , m_output(output)
    , m_modulePath(std::move(modulePath))
    , m_readable(input, QSocketNotifier::Read) {
    QObject::connect(&m_readable, &QSocketNotifier::activated, this, &PageHost::readInput);
}

PageHost::~PageHost() {
    // Null once finish() has run, since close() then destroys the page; deleting it here covers a
    // host that goes without that.
    delete m_page;
}

bool PageHost::start() {
    m_loader = std::make_unique<QPluginLoader>(m_modulePath);
    QObject *root = m_loader->instance();
    m_module = qobject_cast<WebEngineModule *>(root);
    // The cast gives null both when nothing was loaded and when the root object lacks the
    // interface; `root` tells the two errors apart.
    if (!m_module) {
        const QString error =
            root ? QStringLiteral("%1 is not the web engine module").arg(m_modulePath)
                 : QStringLiteral("the web engine module did not load: ") + m_loader->errorString();
        send({{QStringLiteral("ev"), QStringLiteral("failed")}, {QStringLiteral("error"), error}});
        return false;
    }
    send({{QStringLiteral("ev"), QStringLiteral("ready")}});
    return true;
}

void PageHost::send(const QJsonObject &message) {
    const QByteArray bytes = PageWire::line(message);
    qsizetype done = 0;
    // write() may take only part of the line, so the rest is offered again from `done`.
    while (done < bytes.size()) {
        const ssize_t written = ::write(m_output, bytes.constData() + done, size_t(bytes.size() - done));
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return; // the program is gone; the end of input follows
        done += written;
    }
}

bool PageHost::fill() {
    char chunk[16384];
    for (;;) {
        // One read takes at most 16384 bytes, so a message of 40000 bytes needs at least three.
        // The call blocks when nothing has arrived, which is what lets acceptNavigation wait here
        // without spinning.
        const ssize_t got = ::read(m_input, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        m_buffer.append(chunk, got);
        return true;
    }
}

void PageHost::readInput() {
    if (!fill()) {
        finish();
        return;
    }
    m_waiting += PageWire::takeMessages(m_buffer);
    handleWaiting();
}

void PageHost::handleWaiting() {
    // Each message leaves the queue before it is handled, because handling it can re-enter
    // acceptNavigation, which appends to the same queue.
    while (!m_waiting.isEmpty() && !m_finished)
        handle(m_waiting.takeFirst());
}

void PageHost::handle(const QJsonObject &message) {
    const QString op = text(message, "op");
    if (op == QLatin1String("page")) {
        makePage(message.value(QStringLiteral("setup")).toObject());
        return;
    }
    if (op == QLatin1String("close")) {
        finish();
        return;
    }
    // Requests that come before the page is made, or after it was closed, are dropped.
    if (!m_page) return;
    QWidget *view = m_page->view();
    if (op == QLatin1String("load")) {
        m_page->load(QUrl(text(message, "url"), QUrl::StrictMode));
    } else if (op == QLatin1String("stop")) {
        m_page->stop();
    } else if (op == QLatin1String("run")) {
        // The id goes back untouched beside the value, so the program can match a result that
        // arrives later to its request.
        const QJsonValue id = message.value(QStringLiteral("id"));
        m_page->runScript(text(message, "script"), [this, id](const QVariant &value) {
            send({{QStringLiteral("ev"), QStringLiteral("ran")},
                  {QStringLiteral("id"), id},
                  {QStringLiteral("value"), QJsonValue::fromVariant(value)}});
        });
    } else if (op == QLatin1String("size")) {
        view->resize(message.value(QStringLiteral("width")).toInt(),
                     message.value(QStringLiteral("height")).toInt());
    } else if (op == QLatin1String("show")) {
        view->show();
    } else if (op == QLatin1String("hide")) {
        view->hide();
    } else if (op == QLatin1String("focus")) {
        view->activateWindow();
        view->setFocus(Qt::OtherFocusReason);
    }
}

void PageHost::makePage(const QJsonObject &setup) {
    // One page per process: a second request is ignored and the first page stays.
    if (m_page || !m_module) return;
    m_page = m_module->createPage(PageWire::toSetup(setup), *this);
    QWidget *view = m_page->view();
    // The window goes inside the program's panel, so no window manager may take it for one of its own; so
    // flagged, it is also given the keyboard directly when it asks (on X, through the server, not the window
    // manager, which does not know it).
    view->setWindowFlags(Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
    view->move(0, 0);
    // Installed on the application, the filter also sees presses that go to the view's child
    // widgets.
    qApp->installEventFilter(this);
    // winId() creates the native window, so the flags have to be set before it. The id travels as
    // text because a quint64 may not fit a JSON number exactly.
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        // The program puts this window into its panel; until then it stays unmapped.
        send({{QStringLiteral("ev"), QStringLiteral("window")},
              {QStringLiteral("id"), QString::number(quint64(view->winId()))}});
    }
}

bool PageHost::eventFilter(QObject *watched, QEvent *event) {
    // A click into the page takes the keyboard back from the panel around it: inside another program's
    // window no window manager gives it on a click.
    if (event->type() == QEvent::MouseButtonPress && m_page && !m_page->view()->isActiveWindow())
        m_page->view()->activateWindow();
    return QObject::eventFilter(watched, event);
}

void PageHost::finish() {
    if (m_finished) return;
    m_finished = true;
    // At the end of input the descriptor stays readable, so an enabled notifier would fire again
    // and again until the process ends.
    m_readable.setEnabled(false);
    if (m_page) {
        m_page->close();
        m_page = nullptr;
    }
    // The page is destroyed at the next turn of the event loop; the process ends after it.
    QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
}

bool PageHost::acceptNavigation(const QUrl &url, Navigation type, bool isMainFrame) {
    // A new number for each question, so that an answer is matched to this navigation and not to
    // an earlier one.
    const qint64 id = ++m_lastNavigation;
    send({{QStringLiteral("ev"), QStringLiteral("nav")},
          {QStringLiteral("id"), id},
          {QStringLiteral("url"), url.toString(QUrl::FullyEncoded)},
          {QStringLiteral("type"), int(type)},
          {QStringLiteral("main"), isMainFrame},
          {QStringLiteral("page"), m_page ? m_page->url().toString(QUrl::FullyEncoded) : QString()}});
    // The engine waits for the decision; so does this process, keeping whatever else comes meanwhile.
    for (;;) {
        QList<QJsonObject> messages = PageWire::takeMessages(m_buffer);
        for (qsizetype i = 0; i < messages.size(); ++i) {
            const QJsonObject &message = messages.at(i);
            if (text(message, "op") == QLatin1String("nav") &&
                message.value(QStringLiteral("id")).toInteger() == id) {
                // Messages before the answer are queued already and those after it follow, so the
                // order holds: from size, answer, focus the queue gets size, then focus. They have
                // left the pipe, so the notifier would not fire for them; the timer has them
                // handled once the engine's call has returned.
                m_waiting += messages.mid(i + 1);
                if (!m_waiting.isEmpty()) QTimer::singleShot(0, this, &PageHost::handleWaiting);
                return message.value(QStringLiteral("accept")).toBool();
            }
            m_waiting.append(message);
        }
        if (!fill()) {
            // The engine is still inside its call, so the page is closed from the event loop
            // instead; the navigation is refused.
            QTimer::singleShot(0, this, &PageHost::finish);
            return false;
        }
    }
}

void PageHost::channelMessage(const QString &origin, const QJsonValue &body) {
    send({{QStringLiteral("ev"), QStringLiteral("channel")},
          {QStringLiteral("origin"), origin},
          {QStringLiteral("body"), body}});
}

void PageHost::loadingChanged(const Load &load) {
    QJsonObject message = PageWire::fromLoad(load);
    message.insert(QStringLiteral("ev"), QStringLiteral("load"));
    // The page's own address goes along beside the load's, since the two can differ. It is empty
    // while createPage is still running, as m_page is set only on its return.
    message.insert(QStringLiteral("page"), m_page ? m_page->url().toString(QUrl::FullyEncoded) : QString());
    send(message);
}
