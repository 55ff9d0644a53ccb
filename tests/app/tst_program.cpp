#include "doubles/service_double.h"
#include "doubles/test_home.h"

#include <QProcess>

using namespace std::chrono_literals;

// The built program, run as a user would run it, against the double named by ZK4_RPC_SOCKET.
class tst_Program : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void saysHelloAndReconnectsAfterADrop();
};

void tst_Program::saysHelloAndReconnectsAfterADrop() {
    ServiceDouble service;
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ZK4_RPC_SOCKET"), service.socketPath());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    program.setProcessEnvironment(env);
    program.start(QStringLiteral(ZK4_PROGRAM), {});
    QVERIFY(program.waitForStarted());

    const std::optional<ReceivedRequest> hello = service.waitForRequest(QStringLiteral("hello"), 1, 10s);
    QVERIFY(hello);
    QCOMPARE(hello->params.value("client").toString(), QStringLiteral("macos-app"));
    QCOMPARE(hello->params.value("rpc_version").toInt(), 1);

    service.dropConnections();
    QVERIFY(service.waitForRequest(QStringLiteral("hello"), 2, 5s));
    QCOMPARE(service.connectionsAccepted(), 2);

    program.terminate();
    QVERIFY(program.waitForFinished(5000));
}

ZK4_TEST_GUILESS_MAIN(tst_Program)
#include "tst_program.moc"
