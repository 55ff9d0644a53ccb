#include "service/rpc_client.h"
#include "support/app_version.h"
#include "support/ui_log.h"

#include <QCoreApplication>
#include <QJsonDocument>

namespace {

// Development and tests only: the installed program always talks to the system service's socket.
QString serviceSocketPath()
{
    const QString override = qEnvironmentVariable("ZK4_RPC_SOCKET");
    return override.isEmpty() ? QString::fromLatin1(RpcClient::kDefaultSocketPath) : override;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("zk4vpn"));
    QCoreApplication::setApplicationVersion(appVersion());

    RpcClient rpc(serviceSocketPath());
    rpc.onConnectionChange = [&rpc](bool up) {
        uiLog(QStringLiteral("rpc"), up ? QStringLiteral("service up: ") + logSafe(QString::fromUtf8(
                                                QJsonDocument(rpc.hello()).toJson(QJsonDocument::Compact)))
                                        : QStringLiteral("connection lost"));
    };
    rpc.onEvent = [](const QString &event, const QJsonObject &) {
        uiLog(QStringLiteral("rpc"), QStringLiteral("event ") + logSafe(event));
    };
    uiLog(QStringLiteral("app"), QStringLiteral("app start ") + appVersion());
    rpc.start();
    const int status = QCoreApplication::exec();
    rpc.stop();
    return status;
}
