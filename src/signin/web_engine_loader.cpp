#include "signin/web_engine_loader.h"

#include "signin/web_engine_module.h"
#include "support/ui_log.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QPluginLoader>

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
