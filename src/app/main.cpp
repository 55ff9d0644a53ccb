#include "model/app_model.h"
#include "platform/color_scheme_linux.h"
#include "platform/secret_store_linux.h"
#include "service/rpc_client.h"
#include "support/app_version.h"
#include "support/ui_log.h"
#include "support/ui_settings.h"

#include <QCoreApplication>

namespace {

// Development and tests only: the installed program always talks to the system service's socket.
QString serviceSocketPath() {
    const QString override = qEnvironmentVariable("ZK4_RPC_SOCKET");
    return override.isEmpty() ? QString::fromLatin1(RpcClient::kDefaultSocketPath) : override;
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("zk4vpn"));
    QCoreApplication::setApplicationVersion(appVersion());

    RpcClient rpc(serviceSocketPath());
    LinuxSecretStore secrets;
    LinuxColorScheme scheme;
    AppModel model(rpc, &secrets, &scheme);
    uiLog(QStringLiteral("app"), QStringLiteral("app start ") + appVersion());
    model.start();

    const int status = QCoreApplication::exec();
    saveUiSettings();
    rpc.stop();
    return status;
}
