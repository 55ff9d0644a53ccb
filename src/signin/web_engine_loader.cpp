/*
 * Hands out one page-making engine, built on the first request and reused for as long as the
 * loader lives. Only the module's path is checked here; the process path is passed on as it is.
 */
#include "signin/web_engine_loader.h"

#include "signin/page_process.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace {

// ZK4_WEB_ENGINE_MODULE and ZK4_PAGE_PROCESS are paths relative to the executable's folder (CMakeLists).
QString besideTheProgram(const QString &relative) {
    return QDir::cleanPath(QCoreApplication::applicationDirPath() + QLatin1Char('/') + relative);
}

} // namespace

WebEngineLoader::WebEngineLoader(QString path, QString processPath)
    : m_path(std::move(path))
    , m_processPath(std::move(processPath)) {}

WebEngineLoader::~WebEngineLoader() = default;

QString WebEngineLoader::defaultPath() {
    return besideTheProgram(QStringLiteral(ZK4_WEB_ENGINE_MODULE));
}

QString WebEngineLoader::defaultProcessPath() {
    return besideTheProgram(QStringLiteral(ZK4_PAGE_PROCESS));
}

WebEngineModule *WebEngineLoader::module() {
    if (m_module) return m_module.get();
    // A relative path would depend on the current folder, so it is refused; nothing is stored, and
    // the next call checks again.
    if (!QFileInfo(m_path).isAbsolute()) {
        m_error = QStringLiteral("the web engine module's path is not absolute: ") + m_path;
        return nullptr;
    }
    m_error.clear();
    m_module = std::make_unique<PageProcessEngine>(m_processPath, m_path);
    return m_module.get();
}
