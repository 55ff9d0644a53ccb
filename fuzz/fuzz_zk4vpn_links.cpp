// zk4vpn: links as the desktop hands them to the program: on a later launch's command line, as the
// request line that launch sends the running program, and through the running program's link road
// (sign-in tokens and ends, enrolment and approve links) into the model and the panel.

#include "app/app_delegate.h"
#include "app/command_line.h"
#include "app/fake_desktop_notifications.h"
#include "fuzz_env.h"
#include "model/app_model.h"
#include "support/localization.h"

namespace {

AppDelegate *g_delegate = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    FuzzEnv &env = fuzzEnv();
    setLanguage(QStringLiteral("en"));
    static FakeDesktopNotifications notifications;
    AppParts parts;
    parts.socketPath = env.home.path() + QStringLiteral("/no-service.sock");
    parts.notifications = &notifications;
    parts.trayHost = [] { return false; };
    parts.installation.programPath = env.home.path() + QStringLiteral("/bin/zk4vpn");
    g_delegate = new AppDelegate(std::move(parts), CommandLine({}));
    g_delegate->isAppActive = [] { return true; };
    g_delegate->terminate = [](int) {};
    g_delegate->applicationDidFinishLaunching();
    fuzzSettle();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const QString link = QString::fromUtf8(fuzzBytes(data, size));
    const QString request = AppDelegate::requestFor(CommandLine({link}));
    // What a later launch sends is one line, and carries a link only when it is short enough.
    FUZZ_CHECK(!request.contains(QLatin1Char('\n')) && !request.contains(QLatin1Char('\r')));
    FUZZ_CHECK(request.size() <= AppDelegate::kOpenRequestPrefix.size() + AppDelegate::kMaxLinkLength ||
               !request.startsWith(AppDelegate::kOpenRequestPrefix));
    g_delegate->handleRequest(request);
    g_delegate->handleRequest(AppDelegate::kOpenRequestPrefix + link);
    g_delegate->handleSchemeURL(link);
    fuzzSettle();
    // Back to where a link finds the program, so each input starts alike.
    g_delegate->model().cancelEnroll();
    g_delegate->model().setPane(AppModel::Pane::status);
    return 0;
}
