#pragma once

#include "doubles/connected_rpc.h"
#include "doubles/service_double.h"
#include "model/app_model.h"
#include "platform/color_scheme.h"
#include "platform/memory_secret_store.h"
#include "service/rpc_client.h"
#include "support/clock.h"
#include "support/localization.h"
#include "support/ui_log.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <memory>

// A string table of our own for the model's tests, so that the texts and their placeholders are known.
// Keys not listed come back as the key itself.
inline void installTestStrings(const QTemporaryDir &dir, const QJsonObject &table) {
    QDir(dir.path()).mkpath(QStringLiteral("Resources/macos"));
    QFile file(dir.path() + QStringLiteral("/Resources/en.json"));
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(QJsonDocument(table).toJson());
    file.close();
    setResourcesRoot(dir.path());
    setLanguage(QStringLiteral("en"));
}

// The whole UI log written so far.
inline QString uiLogText() {
    QFile file(uiLogURL());
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(file.readAll());
}

// A snapshot with the keys most tests need.
inline QJsonObject snapshot(const QString &state, qint64 seq, const QString &run = QStringLiteral("run-1")) {
    return QJsonObject{
        {QStringLiteral("run_id"), run},
        {QStringLiteral("seq"), seq},
        {QStringLiteral("state"), state},
        {QStringLiteral("profile_id"), QStringLiteral("prof-aaaa-1111")},
        {QStringLiteral("device"), QJsonObject{{QStringLiteral("enrolled"), true}}},
        {QStringLiteral("networks"),
         QJsonArray{QJsonObject{{QStringLiteral("profile_id"), QStringLiteral("prof-aaaa-1111")},
                                {QStringLiteral("org_name"), QStringLiteral("Acme")},
                                {QStringLiteral("selected"), true}}}},
    };
}

// Signing in to the user's own (manual) network "Lab VPN" as ada: the snapshot a credentials form comes in.
inline QJsonObject manualNetworkSnapshot() {
    QJsonObject manual = snapshot(QStringLiteral("authenticating"), 1);
    manual.insert(QStringLiteral("networks"),
                  QJsonArray{QJsonObject{{QStringLiteral("profile_id"), QStringLiteral("man-1")},
                                         {QStringLiteral("source"), QStringLiteral("manual")},
                                         {QStringLiteral("org_name"), QStringLiteral("Lab VPN")},
                                         {QStringLiteral("user"), QStringLiteral("ada")}}});
    return manual;
}

// The model wired as the program wires it, on a real RPC client talking to the service double over a
// real socket, with an in-memory keyring and a fake clock installed for its whole life.
class ModelRig {
public:
    // `keyring` stands in for the in-memory one, e.g. the desktop's own on a private bus.
    explicit ModelRig(SecretStore *keyring = nullptr)
        : rpc(service.socketPath())
        , model(rpc, keyring ? keyring : &secrets, &scheme) {
        Clock::install(&clock);
        model.hasKeyWindow = [this] { return keyWindow; };
        model.localBiometricReader = [this] { return localReader; };
        // Until a test says otherwise the service is idle on one enrolled network; seq 0 is never
        // recorded as the newest, so the tests' own snapshots start wherever they like.
        serveStatus(snapshot(QStringLiteral("disconnected"), 0));
    }
    ~ModelRig() { Clock::install(nullptr); }
    ModelRig(const ModelRig &) = delete;
    ModelRig &operator=(const ModelRig &) = delete;

    // Starts the model and waits until the service link is up and the four start-up requests arrived.
    [[nodiscard]] bool startUp() {
        model.start();
        if (!service.waitForRequest(QStringLiteral("approval_key.status"))) return false;
        return QTest::qWaitFor([this] { return model.serviceOk(); }, 5000);
    }

    // Answers the next "status" requests with this snapshot.
    void serveStatus(const QJsonObject &snapshot) {
        service.setReply(QStringLiteral("status"), ScriptedReply::withResult(snapshot));
    }

    // Pushes a "state" event and waits until the model has handled it (its log line is written).
    [[nodiscard]] bool pushState(const QJsonObject &snapshot) {
        const int before = stateEvents();
        if (!service.pushEvent(QStringLiteral("state"), {{QStringLiteral("status"), snapshot}})) return false;
        return QTest::qWaitFor([this, before] { return stateEvents() > before; }, 5000);
    }

    // Pushes any event and waits until its dispatch log line ("event <name>") appears.
    [[nodiscard]] bool pushEvent(const QString &name, const QJsonObject &params) {
        const QString line = QStringLiteral("[rpc] event ") + name;
        const qsizetype before = uiLogText().count(line);
        if (!service.pushEvent(name, params)) return false;
        return QTest::qWaitFor([&] { return uiLogText().count(line) > before; }, 5000);
    }

    [[nodiscard]] int stateEvents() const {
        return int(uiLogText().count(QStringLiteral("[rpc] event state")));
    }

    // Everything before it has been handled (rpcFence).
    [[nodiscard]] bool fence() { return rpcFence(rpc); }

    // The methods the double received since its record was last cleared, the fence's left out.
    [[nodiscard]] QStringList methodsSent() const {
        QStringList methods;
        for (const ReceivedRequest &request : service.requests())
            if (request.method != QLatin1String("test.fence")) methods << request.method;
        return methods;
    }

    // Runs the event loop until `count` requests of the method have arrived in all.
    [[nodiscard]] bool waitForRequests(const QString &method, int count) {
        return service.waitForRequest(method, count).has_value();
    }

    ServiceDouble service;
    FakeClock clock;
    MemorySecretStore secrets;
    FixedColorScheme scheme;
    RpcClient rpc;
    AppModel model;
    bool keyWindow = true;
    bool localReader = true;
};
