// The floor the program is measured against: the smallest Qt Widgets tray program with a panel, built with
// the same compiler and flags. A tray icon with a menu and a hidden 400 × 640 window holding two labels;
// nothing else. Once its icon is shown and its event loop runs, it prints the wall-clock time in
// microseconds on one line ("ready <µs>"), so a runner can time exec to tray ready. `--show` shows the
// window as well.

#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <cstdio>
#include <ctime>

int main(int argc, char **argv) {
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    QMenu menu;
    menu.addAction(QStringLiteral("Quit"), &app, &QCoreApplication::quit);
    QPixmap pixmap(22, 22);
    pixmap.fill(Qt::darkCyan);
    QSystemTrayIcon icon{QIcon(pixmap)};
    icon.setContextMenu(&menu);
    QWidget window;
    window.setFixedSize(400, 640);
    auto *layout = new QVBoxLayout(&window);
    layout->addWidget(new QLabel(QStringLiteral("Disconnected"), &window));
    layout->addWidget(new QLabel(QStringLiteral("Northwind Logistics"), &window));
    QObject::connect(&icon, &QSystemTrayIcon::activated, &window, &QWidget::show);
    icon.show();
    if (QCoreApplication::arguments().contains(QStringLiteral("--show"))) window.show();
    QTimer::singleShot(0, &app, [] {
        timespec now{};
        clock_gettime(CLOCK_REALTIME, &now);
        std::printf("ready %lld\n", static_cast<long long>(now.tv_sec) * 1'000'000 + now.tv_nsec / 1000);
        std::fflush(stdout);
    });
    return QApplication::exec();
}
