// The demo service: the service double playing a scenario file on a socket, so the program can be run
// on a machine without the real background service.
//
//   zk4-demo-service --socket PATH --scenario FILE

#include "doubles/scenario_player.h"
#include "doubles/service_double.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QSocketNotifier>
#include <QTextStream>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Read end first, write end second. Global because a signal handler receives nothing but the
// signal number.
int g_signalPipe[2] = {-1, -1};

// Only async-signal-safe work here: the event loop reads the pipe and quits, so the double's destructor
// runs and removes the socket file.
void onTerminate(int) {
    const char byte = 1;
    // The result can be ignored: if the pipe is full, a byte is already waiting to wake the loop.
    [[maybe_unused]] const ssize_t written = ::write(g_signalPipe[1], &byte, 1);
}

// The pipe is made before the handlers are set, so onTerminate() never writes to descriptor -1.
// Non-blocking mode keeps the handler from stalling and lets the draining loop in main() end.
bool installTerminationHandlers() {
    if (::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    struct sigaction action {};
    action.sa_handler = onTerminate;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    return ::sigaction(SIGINT, &action, nullptr) == 0 && ::sigaction(SIGTERM, &action, nullptr) == 0;
}

// Method names come from the peer; keep a hostile one from steering the terminal.
QString printable(const QString &text) {
    QString out;
    out.reserve(text.size());
    for (const QChar c : text)
        out += c.isPrint() ? c : QChar(u'?');
    return out;
}

} // namespace

// Exit status 2 means a wrong command line or scenario, 1 means the socket or the signal handlers
// could not be set up; otherwise it is the event loop's own status.
int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("zk4-demo-service"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Scripted stand-in for the background VPN service."));
    parser.addHelpOption();
    const QCommandLineOption socketOption(
        QStringLiteral("socket"), QStringLiteral("Socket path to listen on."), QStringLiteral("PATH"));
    const QCommandLineOption scenarioOption(QStringLiteral("scenario"),
                                            QStringLiteral("Scenario file to play."), QStringLiteral("FILE"));
    parser.addOption(socketOption);
    parser.addOption(scenarioOption);
    parser.process(app);

    // Declared before the service and the player, so it outlives them and the slots that hold it
    // by reference. The stream buffers, hence the flush after each event; on an early return its
    // destructor writes the rest.
    QTextStream err(stderr);
    if (!parser.isSet(socketOption) || !parser.isSet(scenarioOption)) {
        err << "usage: zk4-demo-service --socket PATH --scenario FILE\n";
        return 2;
    }
    const QString socketPath = parser.value(socketOption);

    ServiceDouble service(socketPath);
    // The player refers to the service, so it is created after it and destroyed before it.
    ScenarioPlayer player(service);
    if (!player.loadFile(parser.value(scenarioOption))) {
        err << "demo service: bad scenario: " << player.errorString() << '\n';
        return 2;
    }
    if (!service.isListening()) {
        err << "demo service: cannot listen on " << socketPath << ": " << service.errorString() << '\n';
        return 1;
    }
    if (!installTerminationHandlers()) {
        err << "demo service: cannot install the signal handlers\n";
        return 1;
    }
    QSocketNotifier terminate(g_signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&terminate, &QSocketNotifier::activated, &app, [] {
        char byte = 0;
        // Reads until the pipe is empty, when the non-blocking read returns -1. Two quick signals
        // leave two bytes, and both are taken in one go.
        while (::read(g_signalPipe[0], &byte, 1) > 0) {
        }
        QCoreApplication::quit();
    });

    QObject::connect(&service, &ServiceDouble::clientConnected, &app, [&err](int connection) {
        err << "demo service: client " << connection << " connected\n";
        err.flush();
    });
    QObject::connect(&service, &ServiceDouble::clientDisconnected, &app, [&err](int connection) {
        err << "demo service: client " << connection << " gone\n";
        err.flush();
    });
    QObject::connect(&service, &ServiceDouble::requestReceived, &app,
                     [&err](const QString &method, qint64 id) {
                         err << "demo service: <- " << printable(method) << " (id " << id << ")\n";
                         err.flush();
                     });
    QObject::connect(&player, &ScenarioPlayer::finished, &app, [&err] {
        err << "demo service: scenario played; serving its defaults\n";
        err.flush();
    });

    // Started only after the connections are made, so no signal of the player or the service is
    // missed from here on.
    player.start();
    std::fprintf(stdout, "demo service listening on %s\n", QFile::encodeName(socketPath).constData());
    // Standard output is fully buffered when it goes to a pipe; without the flush, a script
    // waiting for this line would not see it while the service runs.
    std::fflush(stdout);

    const int status = QCoreApplication::exec();
    err << "demo service: stopping\n";
    return status;
}
