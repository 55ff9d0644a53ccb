/*
 * Runs the program as separate processes against a ServiceDouble and follows one sign-in from the
 * service's event to the browser and back through a link. The steps build on each other: the
 * repeated link means something only after the first was answered, and the final checks cover
 * everything before them.
 */
#include "doubles/service_double.h"
#include "doubles/test_home.h"
#include "program_run.h"

using namespace std::chrono_literals;

// The browser road with real processes: the program opens a sign-in in the default browser (a script
// registered through BROWSER in the run's home), a later launch with a zk4vpn: link hands the link to the
// running program, which answers the service once.
class tst_BrowserRoad : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void linkOfALaterLaunchAnswersTheBrowserSignInOnce();
};

void tst_BrowserRoad::linkOfALaterLaunchAnswersTheBrowserSignInOnce() {
    ServiceDouble service;
    ProgramRun run;
    // The variables must be set before start, since a process receives its environment when it is
    // launched.
    run.setEnv(QStringLiteral("ZK4_RPC_SOCKET"), service.socketPath());
    const QString opened = run.home() + QStringLiteral("/opened.txt");
    const QString browser = run.home() + QStringLiteral("/fake-browser");
    // The script appends its first argument to the file, so the file's existence shows that the
    // browser was called, and its text shows with what. Only %1 is filled in by arg; %s is left
    // for printf.
    writeFile(browser, QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$1\" >> '%1'\n").arg(opened).toUtf8());
    // Without the execute permission the script could not be started as a program.
    QFile::setPermissions(browser, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    run.setEnv(QStringLiteral("BROWSER"), browser);
    run.setEnv(QStringLiteral("XDG_CURRENT_DESKTOP"), QString());

    QProcess &program = run.start({});
    // This request shows that the program has reached the service, so the event pushed next has a
    // receiver.
    QVERIFY(service.waitForRequest(QStringLiteral("approval_key.status"), 1, 15s));
    const QJsonObject signingIn{
        {QStringLiteral("run_id"), QStringLiteral("r1")},
        {QStringLiteral("seq"), 3},
        {QStringLiteral("state"), QStringLiteral("authenticating")},
        {QStringLiteral("login_url"), QStringLiteral("https://idp.example/s?login=k1&rt=x")},
        {QStringLiteral("login_surface"), QStringLiteral("system")}};
    QVERIFY(service.pushEvent(QStringLiteral("state"), {{QStringLiteral("status"), signingIn}}));
    QVERIFY(QTest::qWaitFor([&] { return QFile::exists(opened); }, 15000));
    // The address must arrive with its own query intact and the theme added at the end.
    QVERIFY2(readAll(opened).startsWith("https://idp.example/s?login=k1&rt=x&theme="),
             readAll(opened).constData());
    QVERIFY(run.log().contains(QStringLiteral("[web] sign-in opened in the default browser ")));

    // Gives the exit code, or -1 if the process did not finish or crashed, so comparing with 0
    // covers all three.
    const auto launch = [&run](const QString &link) {
        QProcess &later = run.start({link});
        const bool ended = ProgramRun::finished(later);
        return ended && later.exitStatus() == QProcess::NormalExit ? later.exitCode() : -1;
    };
    QCOMPARE(launch(QStringLiteral("zk4vpn://login?token=tok-e2e")), 0);
    const auto token = service.waitForRequest(QStringLiteral("login.token"), 1, 10s);
    QVERIFY(token);
    // Compares the whole object, so an additional parameter would fail as well.
    QCOMPARE(token->params, QJsonObject({{QStringLiteral("token"), QStringLiteral("tok-e2e")}}));
    QVERIFY(run.log().contains(QStringLiteral("[app] already running: handed it the link or file")));

    // The same link again: this sign-in was answered; dropped and logged.
    QCOMPARE(launch(QStringLiteral("zk4vpn://login?token=tok-e2e")), 0);
    QVERIFY(run.waitForLog(QStringLiteral("[applink] login link dropped")));
    // Leaves time for a second request to arrive. Counting at once could pass before a wrongly
    // sent one got here.
    QTest::qWait(300);
    QCOMPARE(service.requests(QStringLiteral("login.token")).size(), 1);

    QCOMPARE(launch(QStringLiteral("zk4vpn://approve?c=9")), 0);
    const auto approve = service.waitForRequest(QStringLiteral("local.approve"), 1, 10s);
    QVERIFY(approve);
    QCOMPARE(approve->params.value(QStringLiteral("link")).toString(),
             QStringLiteral("zk4vpn://approve?c=9"));
    // Checked at the end so that both uses of the token are covered.
    QVERIFY(!run.log().contains(QStringLiteral("tok-e2e")));
    // The later launches must not end the first process. Its reference is used after further start
    // calls, so ProgramRun has to keep earlier processes in place.
    QCOMPARE(program.state(), QProcess::Running);
}

ZK4_TEST_GUILESS_MAIN(tst_BrowserRoad)
#include "tst_browser_road.moc"
