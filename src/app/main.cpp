#include "app/app_delegate.h"
#include "app/command_line.h"
#include "app/installation.h"
#include "app/login_item.h"
#include "app/single_instance.h"
#include "app/unbundled_notifications.h"
#include "app/unix_signal_source.h"
#include "approvals/secure_enclave_approval_key.h"
#include "platform/biometric_reader.h"
#include "platform/color_scheme_linux.h"
#include "platform/desktop_notifications_linux.h"
#include "platform/fingerprint_reader_linux.h"
#include "platform/interface_counters_linux.h"
#include "platform/network_interfaces_linux.h"
#include "platform/network_routes_linux.h"
#include "platform/secret_store_linux.h"
#include "platform/simulated_vpn_manager.h"
#include "platform/tray_host_watcher_linux.h"
#include "platform/tunnel_dns_linux.h"
#include "platform/user_verifier_linux.h"
#include "platform/vpn_manager_linux.h"
#include "service/rpc_client.h"
#include "shell/app_icon.h"
#include "shell/password_prompt_dialog.h"
#include "support/app_version.h"
#include "support/memory_release.h"
#include "support/ui_log.h"

#include <QApplication>
#include <QPalette>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <memory>

namespace {

// Development and tests only: the installed program always talks to the system service's socket.
QString serviceSocketPath() {
    const QString override = qEnvironmentVariable("ZK4_RPC_SOCKET");
    return override.isEmpty() ? QString::fromLatin1(RpcClient::kDefaultSocketPath) : override;
}

// The system VPN manager, picked once for the life of the program.
// The system VPN manager, picked once for the life of the program: NetworkManager when it is on the
// system bus, else the simulated one, so the probe and the demo service work on any machine.
std::unique_ptr<VpnManager> systemVpnManager() {
    const QDBusConnection bus = QDBusConnection::systemBus();
    std::unique_ptr<VpnManager> manager;
    if (LinuxVpnManager::isAvailable(bus))
        manager = std::make_unique<LinuxVpnManager>(bus);
    else
        manager = std::make_unique<SimulatedVpnManager>();
    uiLog(QStringLiteral("ikev2"), QStringLiteral("system VPN manager: ") + manager->name());
    return manager;
}

bool paletteIsDark() {
    return QGuiApplication::palette().color(QPalette::Window).lightness() < 128;
}

// Under X, Qt's shared-memory backing store waits for the server (a round trip) before it paints again
// over a region the server may still be reading, so the connected clock, one label painted each second,
// woke this thread and Qt's X reader every second for nothing else. Sent over the socket instead, a
// tick's few hundred pixels need no round trip; a whole panel frame (about 1 MiB) costs a copy through
// the local socket. A choice the user made in the environment stands.
void paintWithoutServerRoundTrips() {
    if (!qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM")) qputenv("QT_XCB_NO_MITSHM", "1");
}

} // namespace

int main(int argc, char **argv) {
    returnFreedMemoryPromptly();
    // SIGUSR1 asks for a live capture; until its source is installed it must not end the program.
    std::signal(SIGUSR1, SIG_IGN);
    paintWithoutServerRoundTrips();

    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("zk4vpn"));
    QCoreApplication::setApplicationVersion(appVersion());
    QGuiApplication::setApplicationDisplayName(QStringLiteral("ZK4 Veyra"));
    QGuiApplication::setDesktopFileName(QString::fromLatin1(Installation::kDesktopFileId));
    QApplication::setWindowIcon(AppIcon::icon());
    // A tray application: hiding the panel, its only window, must not end it.
    QApplication::setQuitOnLastWindowClosed(false);

    const CommandLine commandLine(QCoreApplication::arguments().mid(1));

    // One program per user; a picture, a probe or a fixture review runs beside it.
    SingleInstance instance(commandLine.standalone() ? QString() : SingleInstance::defaultFolder());
    if (!commandLine.standalone()) {
        const QString request = AppDelegate::requestFor(commandLine);
        switch (instance.claim(request)) {
        case SingleInstance::Role::primary:
            break;
        case SingleInstance::Role::handedOver:
            uiLog(QStringLiteral("app"), request == AppDelegate::kShowRequest
                                             ? QStringLiteral("already running: asked it to show the window")
                                             : QStringLiteral("already running: handed it the link or file"));
            return 0;
        case SingleInstance::Role::unreachable:
            std::fputs("zk4vpn: another instance is running but does not answer\n", stderr);
            uiLog(QStringLiteral("app"), QStringLiteral("already running, but it does not answer"));
            return 1;
        }
    }

    const Installation installation = Installation::current();
    LinuxSecretStore secrets;
    // Approval keys sign after the user confirms in our own prompt: with a finger on the reader (fprintd)
    // when the probe below finds one with enrolled fingers, else or beside it the password (PAM "zk4vpn").
    setDefaultUserVerifier(std::make_shared<LinuxUserVerifier>(
        [] { return std::make_unique<PasswordPromptDialog>(); },
        std::make_shared<LinuxFingerprintReader>(QDBusConnection::systemBus(), hasBiometricReader)));
    // The screenshot's theme comes from the command line, never from the desktop.
    std::unique_ptr<ColorScheme> scheme;
    if (commandLine.screenshotPath())
        scheme = std::make_unique<FixedColorScheme>();
    else
        scheme = std::make_unique<LinuxColorScheme>(QDBusConnection::sessionBus(), paletteIsDark);
    // Only a program the desktop knows by its desktop entry posts notifications.
    std::unique_ptr<DesktopNotifications> notifications;
    // Named by its desktop entry and its theme icon, the desktop groups them under the program.
    if (installation.isInstalled())
        notifications = std::make_unique<LinuxDesktopNotifications>(
            QDBusConnection::sessionBus(), QStringLiteral("ZK4 Veyra"),
            QString::fromLatin1(Installation::kDesktopFileId),
            QString::fromLatin1(Installation::kDesktopFileId));
    else
        notifications = std::make_unique<UnbundledNotifications>();
    XdgAutostart loginItem(XdgAutostart::defaultFolder(), installation.programPath);
    // Asked now, so its answer is usually there for the first hello; a picture does not depend on it.
    std::unique_ptr<BiometricReaderProbe> reader;
    if (!commandLine.screenshotPath()) {
        reader = std::make_unique<BiometricReaderProbe>(QDBusConnection::systemBus());
        BiometricReaderProbe::installShared(reader.get());
    }

    const std::unique_ptr<VpnManager> vpnManager = systemVpnManager();
    const LinuxInterfaceCounters interfaceCounters;
    const LinuxNetworkInterfaces networkInterfaces;
    const LinuxNetworkRoutes networkRoutes;
    LinuxTunnelDns tunnelDns(QDBusConnection::systemBus());

    // Whether a tray host is there is asked again whenever one may have come or gone.
    LinuxTrayHostWatcher trayWatcher(QDBusConnection::sessionBus());

    AppParts parts;
    parts.trayWatcher = &trayWatcher;
    parts.ikev2.manager = vpnManager.get();
    parts.ikev2.counters = &interfaceCounters;
    parts.ikev2.interfaces = &networkInterfaces;
    parts.ikev2.routes = &networkRoutes;
    parts.ikev2.dns = &tunnelDns;
    parts.socketPath = serviceSocketPath();
    parts.secrets = &secrets;
    parts.scheme = scheme.get();
    parts.notifications = notifications.get();
    parts.loginItem = &loginItem;
    parts.instance = &instance;
    parts.installation = installation;
    parts.biometricReader = reader.get();
    AppDelegate delegate(std::move(parts), commandLine);
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &delegate, &AppDelegate::applicationWillTerminate);

    // Ended by the session or from a terminal: quit the way the tray's Quit does, saving on the way out.
    UnixSignalSource terminateSignal(SIGTERM);
    UnixSignalSource interruptSignal(SIGINT);
    for (const UnixSignalSource *source : {&terminateSignal, &interruptSignal})
        QObject::connect(source, &UnixSignalSource::raised, &app, [] { QCoreApplication::exit(0); });

    QTimer::singleShot(0, &delegate, &AppDelegate::applicationDidFinishLaunching);
    return QApplication::exec();
}
