#pragma once

#include <QString>

#include <memory>

class QPluginLoader;
class WebEngineModule;

// The web engine module (web_engine_module.h), loaded at the first call of module() and kept for the
// life of the process (the engine cannot be unloaded); the application's shared OpenGL context, which the
// engine draws with, is made then too. The program never links the engine, so a run that shows no
// sign-in page never maps its libraries nor a graphics driver for it. Main thread only.
class WebEngineLoader {
public:
    explicit WebEngineLoader(QString path = defaultPath());
    ~WebEngineLoader();

    // Where the program's module is: beside the executable's folder, in the same place relative to it in
    // the build tree and in an installed tree, never looked up in the current folder or the environment.
    [[nodiscard]] static QString defaultPath();

    // The module, loaded now if it is not yet; null when it cannot be (error() says why). A failed load
    // is tried again at the next call.
    [[nodiscard]] WebEngineModule *module();
    [[nodiscard]] QString error() const { return m_error; }
    [[nodiscard]] QString path() const { return m_path; }

private:
    QString m_path;
    std::unique_ptr<QPluginLoader> m_loader;
    WebEngineModule *m_module = nullptr;
    QString m_error;
};
