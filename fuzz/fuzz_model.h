#pragma once

// The application model as the program wires it, made fresh for each input so that one input's result
// never depends on the inputs before it. Its RPC client reaches no service: requests are answered from
// `replies` (a reply read from the input, in order) through the client's answer hook, and fail at once
// as "service not reachable" when none is left, both on the client's own thread as a real reply does.

#include "fuzz_env.h"
#include "model/app_model.h"
#include "platform/color_scheme.h"
#include "platform/memory_secret_store.h"
#include "service/rpc_client.h"
#include "support/clock.h"
#include "support/localization.h"

#include <QList>

#include <memory>

struct FuzzModel {
    FuzzModel()
        : rpc(fuzzEnv().home.path() + QStringLiteral("/no-service.sock"))
        , model(rpc, &secrets, &scheme) {
        Clock::install(&clock);
        rpc.answer = [this](const QString &, const QJsonObject &) -> std::optional<RpcOutcome> {
            if (replies.isEmpty()) return std::nullopt;
            return replies.takeFirst();
        };
        model.hasKeyWindow = [] { return true; };
        model.localBiometricReader = [] { return false; };
        model.start();
    }
    ~FuzzModel() {
        rpc.stop();
        fuzzSettle();
        Clock::install(nullptr);
    }
    FuzzModel(const FuzzModel &) = delete;
    FuzzModel &operator=(const FuzzModel &) = delete;

    FakeClock clock;
    MemorySecretStore secrets;
    FixedColorScheme scheme;
    RpcClient rpc;
    AppModel model;
    QList<RpcOutcome> replies;
};

inline void fuzzModelInit() {
    fuzzEnv();
    setLanguage(QStringLiteral("en"));
}
