#pragma once

#include <QString>

#include <memory>

class WebEngineModule;

// Where the web engine is and how it is reached. The engine runs in the sign-in page's own process
// (web_page_process/), which loads the engine module; the program starts one such process for each
// page and never maps the engine itself, so a run that shows no sign-in page never starts one and a
// run after a sign-in page holds what it held before. Main thread only.
class WebEngineLoader {
public:
    explicit WebEngineLoader(QString path = defaultPath(), QString processPath = defaultProcessPath());
    ~WebEngineLoader();

    // Where the program's module and the page process are: beside the executable's folder, in the same
    // place relative to it in the build tree and in an installed tree, never looked up in the current
    // folder or the environment.
    [[nodiscard]] static QString defaultPath();
    [[nodiscard]] static QString defaultProcessPath();

    // What makes pages; null when the paths cannot work (error() says why). Whether the page process
    // starts and loads the module is known later, from the page (WebPageClient::pageUnavailable).
    [[nodiscard]] WebEngineModule *module();
    [[nodiscard]] QString error() const { return m_error; }
    [[nodiscard]] QString path() const { return m_path; }

private:
    QString m_path;
    QString m_processPath;
    std::unique_ptr<WebEngineModule> m_module;
    QString m_error;
};
