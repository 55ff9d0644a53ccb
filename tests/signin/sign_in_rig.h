#pragma once

#include "doubles/fake_default_browser.h"
#include "doubles/test_web_server.h"
#include "model/model_rig.h"
#include "platform/system_sign_in_window.h"
#include "shell/pane_switch.h"
#include "shell/theme.h"
#include "signin/browser_login.h"
#include "signin/desktop_sign_in_surfaces.h"
#include "signin/login_web.h"
#include "signin/sign_in_panes.h"
#include "signin/web_engine_loader.h"
#include "signin/web_engine_setup.h"

#include <QDir>
#include <QJsonArray>

// The model over the service double with the real sign-in surfaces (the embedded page in a real web
// engine, the browser road with a scripted default browser whose opened addresses are recorded) and the
// real pane switch, shown offscreen at the panel's width. The engine comes from the program's module, in
// the program's page process, unless the test names other files.
class SignInRig : public ModelRig {
public:
    explicit SignInRig(const QString &enginePath = WebEngineLoader::defaultPath(),
                       const QString &processPath = WebEngineLoader::defaultProcessPath())
        : browserLogin(browser, window, [this](const QUrl &url) { opened << url; })
        , web(model, enginePath, processPath)
        , surfaces(model, web, browserLogin) {
        model.signInSurfaces = &surfaces;
        installSignInPanes(web);
        panes = std::make_unique<PaneSwitch>(model);
        Theme::install(panes.get(), Theme::Scheme::light);
        panes->resize(400, 560);
        panes->show();
    }
    ~SignInRig() {
        panes.reset();
        model.signInSurfaces = nullptr;
    }

    // The model up in "authenticating" on one network.
    [[nodiscard]] bool signingIn(const QJsonObject &extra = {}, qint64 seq = 1) {
        QJsonObject s = snapshot(QStringLiteral("authenticating"), seq);
        for (auto it = extra.begin(); it != extra.end(); ++it)
            s.insert(it.key(), it.value());
        serveStatus(s);
        if (!startUp()) return false;
        return pushState(s);
    }

    FakeDefaultBrowser browser;
    LinuxSystemSignInWindow window;
    QList<QUrl> opened;
    BrowserLogin browserLogin;
    LoginWeb web;
    DesktopSignInSurfaces surfaces;
    std::unique_ptr<PaneSwitch> panes;
};

// Whether this process has mapped the web engine's libraries.
inline bool webEngineMapped() {
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("libQt6WebEngineCore");
}

// Whether some process below this one has mapped the web engine's libraries (the sign-in page's own).
inline bool webEngineMappedBelow() {
    const QString self = QString::number(QCoreApplication::applicationPid());
    for (const QString &pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly)) continue;
        const QString text = QString::fromLatin1(stat.readAll());
        const QStringList fields = text.mid(text.lastIndexOf(QLatin1Char(')')) + 2).split(QLatin1Char(' '));
        if (fields.size() < 2 || fields.at(1) != self) continue;
        QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
        if (maps.open(QIODevice::ReadOnly) && maps.readAll().contains("libQt6WebEngineCore")) return true;
    }
    return false;
}

// The web engine's processes among this process's descendants (their command lines name the helper).
inline int webEngineProcesses() {
    const QString self = QString::number(QCoreApplication::applicationPid());
    QHash<QString, QString> parentOf;
    QHash<QString, QString> commandOf;
    for (const QString &pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly)) continue;
        const QString text = QString::fromLatin1(stat.readAll());
        const qsizetype close = text.lastIndexOf(QLatin1Char(')'));
        if (close < 0) continue;
        const QStringList fields = text.mid(close + 2).split(QLatin1Char(' '));
        if (fields.size() < 2) continue;
        parentOf.insert(pid, fields.at(1));
        commandOf.insert(
            pid, text.mid(text.indexOf(QLatin1Char('(')) + 1, close - text.indexOf(QLatin1Char('(')) - 1));
    }
    int count = 0;
    for (auto it = parentOf.cbegin(); it != parentOf.cend(); ++it) {
        QString up = it.value();
        for (int depth = 0; depth < 8 && !up.isEmpty() && up != QLatin1String("0"); ++depth) {
            if (up == self) {
                if (commandOf.value(it.key()).startsWith(QLatin1String("QtWebEngine"))) ++count;
                break;
            }
            up = parentOf.value(up);
        }
    }
    return count;
}

// A private home, the web engine's switches and scheme, then the application (the engine needs all of
// it before the application object exists).
#define ZK4_SIGN_IN_TEST_MAIN(TestObject)                                                                    \
    int main(int argc, char **argv) {                                                                        \
        TestHome home;                                                                                       \
        prepareWebEngine();                                                                                  \
        QApplication app(argc, argv);                                                                        \
        app.setAttribute(Qt::AA_Use96Dpi, true);                                                             \
        TestObject tc;                                                                                       \
        QTEST_SET_MAIN_SOURCE_PATH                                                                           \
        return QTest::qExec(&tc, argc, argv);                                                                \
    }
