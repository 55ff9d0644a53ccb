#include "signin/web_engine_loader.h"

#include "signin/web_engine_module.h"
#include "support/ui_log.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QOpenGLContext>
#include <QPluginLoader>

// Qt's own setter of the global share context (exported by Qt GUI, not in its public headers); the web
// engine declares it the same way for its own late start-up.
QT_BEGIN_NAMESPACE
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext *context);
QT_END_NAMESPACE

namespace {

void dropGlobalShareContext() {
    QOpenGLContext *context = QOpenGLContext::globalShareContext();
    qt_gl_set_global_share_context(nullptr);
    delete context;
}

QtMessageHandler g_previousHandler = nullptr;

// Passes on every message but Qt's warning that the attribute is set late, which it is here on purpose.
void withoutLateAttributeWarning(QtMsgType type, const QMessageLogContext &context, const QString &message) {
    if (type == QtWarningMsg && message.startsWith(QLatin1String("Attribute Qt::AA_ShareOpenGLContexts")))
        return;
    if (g_previousHandler) g_previousHandler(type, context, message);
}

// The engine draws through OpenGL contexts that share with the application's global one, and its views
// draw as meant only with Qt::AA_ShareOpenGLContexts set (without it, on an OpenGL desktop, the page lost
// its transparent background). Set before the application exists, that attribute makes Qt create the
// global context at the start of every run, which on such a desktop loads the graphics driver: some
// 60 MiB and 80 ms more at start with Mesa's software driver. So both are made here, before the engine is
// loaded, as the engine's own late start-up does; no OpenGL context exists before (the panel paints in
// software), so none misses the sharing. Making the context may fail (no OpenGL, offscreen): the engine
// then draws without it, as it would have anyway.
void shareOpenGLContexts() {
    if (QOpenGLContext::globalShareContext()) return;
    g_previousHandler = qInstallMessageHandler(withoutLateAttributeWarning);
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    qInstallMessageHandler(g_previousHandler);
    auto *context = new QOpenGLContext;
    context->setFormat(QSurfaceFormat::defaultFormat());
    context->create();
    qt_gl_set_global_share_context(context);
    qAddPostRoutine(dropGlobalShareContext);
}

} // namespace

WebEngineLoader::WebEngineLoader(QString path)
    : m_path(std::move(path)) {}

WebEngineLoader::~WebEngineLoader() = default;

QString WebEngineLoader::defaultPath() {
    // ZK4_WEB_ENGINE_MODULE is the module's path relative to the executable's folder (see CMakeLists).
    return QDir::cleanPath(QCoreApplication::applicationDirPath() + QLatin1Char('/') +
                           QStringLiteral(ZK4_WEB_ENGINE_MODULE));
}

WebEngineModule *WebEngineLoader::module() {
    if (m_module) return m_module;
    if (!QFileInfo(m_path).isAbsolute()) {
        m_error = QStringLiteral("the web engine module's path is not absolute: ") + m_path;
        return nullptr;
    }
    shareOpenGLContexts();
    m_loader = std::make_unique<QPluginLoader>(m_path);
    QObject *root = m_loader->instance();
    m_module = qobject_cast<WebEngineModule *>(root);
    if (!m_module) {
        m_error = root ? QStringLiteral("%1 is not the web engine module").arg(m_path)
                       : QStringLiteral("the web engine module did not load: ") + m_loader->errorString();
        m_loader.reset();
        return nullptr;
    }
    m_error.clear();
    uiLog(QStringLiteral("web"), QStringLiteral("web engine loaded from ") + logSafe(m_path));
    return m_module;
}
