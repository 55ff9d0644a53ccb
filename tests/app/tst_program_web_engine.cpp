/*
 * Runs the real program against a service double and a local web server, and reads /proc to see
 * which process has the web engine mapped. The one test goes through the program's life in order:
 * started, panel opened, sign-in page shown. It runs for the build tree and for a fresh install,
 * and each step waits for a request or log line before the mappings are read.
 */
#include "doubles/service_double.h"
#include "doubles/test_home.h"
#include "doubles/test_web_server.h"
#include "program_run.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

using namespace std::chrono_literals;

namespace {

// A process whose maps cannot be opened gives false as well, so a true answer needs a live
// process.
bool mapsWebEngine(qint64 pid) {
    QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("libQt6WebEngineCore");
}

// The program's child that runs the sign-in page, by the name of its program; 0 when none runs.
qint64 pageProcessOf(qint64 pid) {
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        // Folders that are no process, and processes that ended since the listing, have no stat
        // file to open and are passed over.
        QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
        if (!stat.open(QIODevice::ReadOnly)) continue;
        const QString text = QString::fromLatin1(stat.readAll());
        // The name in brackets may itself hold blanks or brackets, so the split starts after the
        // last one. From "42 (zk4vpn-sign-in) S 17 1" it leaves "S", "17", "1": field 1 is the
        // parent's id.
        const QStringList fields = text.mid(text.lastIndexOf(QLatin1Char(')')) + 2).split(QLatin1Char(' '));
        if (fields.size() > 1 && fields.at(1).toLongLong() == pid &&
            text.contains(QLatin1String("(zk4vpn-sign-in")))
            return entry.toLongLong();
    }
    return 0;
}

} // namespace

// The built and the installed program: started, in the tray and with the panel open, without the web
// engine's libraries; with an embedded sign-in page they come into the page's own process, from the
// program's own module, and never into the program.
class tst_ProgramWebEngine : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void engineLoadsWithTheFirstSignInPage_data();
    void engineLoadsWithTheFirstSignInPage();
};

void tst_ProgramWebEngine::engineLoadsWithTheFirstSignInPage_data() {
    QTest::addColumn<bool>("installed");
    QTest::newRow("build tree") << false;
    QTest::newRow("installed") << true;
}

void tst_ProgramWebEngine::engineLoadsWithTheFirstSignInPage() {
    QFETCH(bool, installed);
    // Declared before the run, so the installed files are removed only after the run is destroyed.
    QTemporaryDir prefix;
    QString path = QStringLiteral(ZK4_PROGRAM);
    if (installed) {
        QVERIFY(installBuildInto(prefix.path()));
        path = prefix.filePath(QStringLiteral("bin/zk4vpn"));
    }
    // The module is found relative to the program's own folder, so the installed row expects the
    // copy under the prefix. The path is cleaned because it is compared as text with the log
    // below.
    const QString module =
        QDir::cleanPath(QFileInfo(path).absolutePath() + QStringLiteral("/" ZK4_WEB_ENGINE_MODULE));
    QVERIFY2(QFile::exists(module), qPrintable(module));

    TestWebServer server;
    QVERIFY(server.listening());
    server.setPage(QStringLiteral("/login"), "<!doctype html><html><body><input></body></html>");
    ServiceDouble service;
    ProgramRun run(path);
    run.setEnv(QStringLiteral("ZK4_RPC_SOCKET"), service.socketPath());
    QProcess &program = run.start({});
    // This request shows that the program is up and talking to the service; mappings read earlier
    // could miss libraries still to be loaded.
    QVERIFY(service.waitForRequest(QStringLiteral("approval_key.status"), 1, 15s));
    QVERIFY(!mapsWebEngine(program.processId()));
    // A second start opens the panel, with every pane maker installed.
    QProcess &again = run.start({});
    QVERIFY(ProgramRun::finished(again));
    QVERIFY(run.waitForLog(QStringLiteral("[ui] window show")));
    QVERIFY(!mapsWebEngine(program.processId()));

    // The authenticating state with a login address is what brings up the embedded page.
    const QJsonObject signingIn{{QStringLiteral("run_id"), QStringLiteral("r1")},
                                {QStringLiteral("seq"), 3},
                                {QStringLiteral("state"), QStringLiteral("authenticating")},
                                {QStringLiteral("login_url"), server.url(QStringLiteral("/login?login=1"))}};
    QVERIFY(service.pushEvent(QStringLiteral("state"), {{QStringLiteral("status"), signingIn}}));
    QVERIFY2(
        run.waitForLog(QStringLiteral("[web] web engine loaded from ") + module + QLatin1Char('\n'), 20s),
        qPrintable(run.log()));
    // The page's process is looked up only after this line, when it is sure to have started.
    QVERIFY2(run.waitForLog(QStringLiteral("[web] sign-in page shown\n"), 30s), qPrintable(run.log()));
    QVERIFY(!server.requests().isEmpty());
    const qint64 page = pageProcessOf(program.processId());
    QVERIFY(page > 0);
    QVERIFY(mapsWebEngine(page));
    QVERIFY(!mapsWebEngine(program.processId()));

    program.terminate();
    QVERIFY(ProgramRun::finished(program));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
}

ZK4_TEST_GUILESS_MAIN(tst_ProgramWebEngine)
#include "tst_program_web_engine.moc"
