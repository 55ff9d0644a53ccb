// Revealing a file: the ShowItems call a file manager on a private bus receives, and the answer when no
// file manager is there.

#include "platform/file_manager.h"
#include "private_bus.h"


namespace {

// org.freedesktop.FileManager1 of our own: records the items it was asked to show.
class FakeFileManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    QList<QStringList> shown;
public Q_SLOTS:
    void ShowItems(const QStringList &uris, const QString &startupId) {
        Q_UNUSED(startupId)
        shown.append(uris);
    }
};

} // namespace

class tst_FileManagerLinux : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void showsTheFileThroughTheFileManager() {
        PrivateBus bus;
        QVERIFY(bus.isUp());
        QDBusConnection server = bus.connect(QStringLiteral("server"));
        FakeFileManager manager;
        QVERIFY(server.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), &manager,
                                      QDBusConnection::ExportAllSlots));
        QVERIFY(server.registerService(QStringLiteral("org.freedesktop.FileManager1")));
        std::optional<bool> answer;
        showInFileManager(
            QStringLiteral("/tmp/a folder/diag.zip"), [&answer](bool shown) { answer = shown; },
            bus.connect(QStringLiteral("client")));
        QTRY_VERIFY(answer.has_value());
        QVERIFY(*answer);
        QCOMPARE(manager.shown, (QList<QStringList>{{QStringLiteral("file:///tmp/a%20folder/diag.zip")}}));
    }

    void withoutAFileManagerTheCallerIsTold() {
        PrivateBus bus;
        QVERIFY(bus.isUp());
        std::optional<bool> answer;
        showInFileManager(
            QStringLiteral("/tmp/diag.zip"), [&answer](bool shown) { answer = shown; },
            bus.connect(QStringLiteral("client")));
        QTRY_VERIFY(answer.has_value());
        QVERIFY(!*answer);
    }
};

QTEST_GUILESS_MAIN(tst_FileManagerLinux)
#include "tst_file_manager_linux.moc"
