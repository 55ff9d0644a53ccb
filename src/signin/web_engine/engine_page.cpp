#include "signin/web_engine/engine_page.h"

#include <QColor>
#include <QFile>
#include <QSet>
#include <QWebChannel>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>
#include <QWebEngineView>

namespace {

QString qWebChannelSource() {
    QFile file(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

QWebEngineScript engineScript(const WebPageScript &script) {
    static const QString channelSource = qWebChannelSource();
    QWebEngineScript made;
    made.setName(script.name);
    // One script, so that the channel's part is surely defined before the setup's source runs.
    made.setSourceCode(script.isolated ? channelSource + script.source : script.source);
    made.setInjectionPoint(script.at == WebPageScript::At::documentReady
                               ? QWebEngineScript::DocumentReady
                               : QWebEngineScript::DocumentCreation);
    made.setWorldId(script.isolated ? QWebEngineScript::ApplicationWorld : QWebEngineScript::MainWorld);
    made.setRunsOnSubFrames(false);
    return made;
}

WebPageClient::Navigation navigationOf(QWebEnginePage::NavigationType type) {
    switch (type) {
    case QWebEnginePage::NavigationTypeLinkClicked:
        return WebPageClient::Navigation::link;
    case QWebEnginePage::NavigationTypeTyped:
        return WebPageClient::Navigation::typed;
    case QWebEnginePage::NavigationTypeFormSubmitted:
        return WebPageClient::Navigation::form;
    case QWebEnginePage::NavigationTypeBackForward:
        return WebPageClient::Navigation::backForward;
    case QWebEnginePage::NavigationTypeReload:
        return WebPageClient::Navigation::reload;
    case QWebEnginePage::NavigationTypeRedirect:
        return WebPageClient::Navigation::redirect;
    case QWebEnginePage::NavigationTypeOther:
        break;
    }
    return WebPageClient::Navigation::other;
}

WebPageClient::Load loadOf(const QWebEngineLoadingInfo &info) {
    WebPageClient::Load load;
    switch (info.status()) {
    case QWebEngineLoadingInfo::LoadStartedStatus:
        load.status = WebPageClient::Load::Status::started;
        break;
    case QWebEngineLoadingInfo::LoadStoppedStatus:
        load.status = WebPageClient::Load::Status::stopped;
        break;
    case QWebEngineLoadingInfo::LoadSucceededStatus:
        load.status = WebPageClient::Load::Status::succeeded;
        break;
    case QWebEngineLoadingInfo::LoadFailedStatus:
        load.status = WebPageClient::Load::Status::failed;
        break;
    }
    load.url = info.url();
    load.httpStatus = info.errorDomain() == QWebEngineLoadingInfo::HttpStatusCodeDomain;
    load.errorCode = info.errorCode();
    load.errorString = info.errorString();
    return load;
}

// A scheme must be known to the engine before its first profile exists; later registrations are ignored,
// so each one is made once, before the first page.
void registerHandOffScheme(const QString &name) {
    static QSet<QString> registered;
    if (name.isEmpty() || registered.contains(name)) return;
    registered.insert(name);
    QWebEngineUrlScheme scheme(name.toLatin1());
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    // No local-scheme flag: a web page must be able to navigate to it, so that the hand-off reaches us.
    QWebEngineUrlScheme::registerScheme(scheme);
}

// The one object the page's channel exposes: a message and its sender's origin, nothing else.
class ChannelBridge : public QObject {
    Q_OBJECT
public:
    explicit ChannelBridge(EnginePage *owner)
        : QObject(owner)
        , m_owner(owner) {}
    Q_INVOKABLE void post(const QString &origin, const QJsonValue &body) {
        m_owner->channelMessage(origin, body);
    }

private:
    EnginePage *m_owner;
};

// The hand-off scheme has a handler so that the engine sends its navigations through the navigation
// policy (which takes the hand-off and cancels them) instead of dropping them as an unknown scheme.
// Nothing is ever served from it.
class HandOffSchemeHandler : public QWebEngineUrlSchemeHandler {
public:
    using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;
    void requestStarted(QWebEngineUrlRequestJob *job) override {
        job->fail(QWebEngineUrlRequestJob::RequestDenied);
    }
};

} // namespace

// The page: its navigation decisions belong to the client; it opens no windows and keeps the page's
// console out of the program's output.
class EngineWebPage : public QWebEnginePage {
    Q_OBJECT
public:
    EngineWebPage(QWebEngineProfile *profile, EnginePage *owner)
        : QWebEnginePage(profile, nullptr)
        , m_owner(owner) {}

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) override {
        return m_owner->acceptNavigation(url, navigationOf(type), isMainFrame);
    }
    QWebEnginePage *createWindow(WebWindowType) override { return nullptr; }
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString &, int,
                                  const QString &) override {}

private:
    EnginePage *m_owner;
};

EnginePage::EnginePage(const WebPageSetup &setup, WebPageClient &client)
    : m_client(&client) {
    registerHandOffScheme(setup.handOffScheme);
    m_profile = new QWebEngineProfile(); // no storage name: off the record, nothing reaches the disk
    if (!setup.handOffScheme.isEmpty())
        m_profile->installUrlSchemeHandler(setup.handOffScheme.toLatin1(),
                                           new HandOffSchemeHandler(m_profile));
    m_profile->setHttpUserAgent(m_profile->httpUserAgent() + setup.userAgentSuffix);
    m_page = new EngineWebPage(m_profile, this);
    const QColor background(setup.background);
    m_page->setBackgroundColor(background.isValid() ? background : QColor(Qt::transparent));
    m_bridge = new ChannelBridge(this);
    m_channel = new QWebChannel(m_page);
    m_channel->registerObject(setup.channelObject, m_bridge);
    m_page->setWebChannel(m_channel, QWebEngineScript::ApplicationWorld);
    QWebEngineScriptCollection &scripts = m_page->scripts();
    for (const WebPageScript &script : setup.scripts)
        scripts.insert(engineScript(script));
    QObject::connect(m_page, &QWebEnginePage::loadingChanged, this, &EnginePage::loadingChanged);
    m_view = new QWebEngineView();
    m_view->setPage(m_page);
    m_view->resize(setup.viewSize);
    m_view->setContextMenuPolicy(Qt::NoContextMenu);
}

EnginePage::~EnginePage() {
    // The page goes before its profile.
    delete m_view;
    delete m_page;
    delete m_profile;
}

QWidget *EnginePage::view() const {
    return m_view;
}

QUrl EnginePage::url() const {
    return m_page->url();
}

void EnginePage::load(const QUrl &url) {
    m_page->load(url);
}

void EnginePage::stop() {
    m_page->triggerAction(QWebEnginePage::Stop);
}

void EnginePage::runScript(const QString &script, std::function<void(const QVariant &)> done) {
    const QPointer<EnginePage> weak(this);
    m_page->runJavaScript(script, QWebEngineScript::ApplicationWorld,
                          [weak, done = std::move(done)](const QVariant &value) {
                              if (weak && weak->m_client) done(value);
                          });
}

void EnginePage::close() {
    m_client = nullptr;
    QObject::disconnect(m_page, nullptr, this, nullptr);
    stop();
    deleteLater();
}

bool EnginePage::acceptNavigation(const QUrl &url, WebPageClient::Navigation type, bool isMainFrame) {
    return m_client && m_client->acceptNavigation(url, type, isMainFrame);
}

void EnginePage::channelMessage(const QString &origin, const QJsonValue &body) {
    if (m_client) m_client->channelMessage(origin, body);
}

void EnginePage::loadingChanged(const QWebEngineLoadingInfo &info) {
    if (m_client) m_client->loadingChanged(loadOf(info));
}

#include "engine_page.moc"
