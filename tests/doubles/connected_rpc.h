#pragma once

#include "service/rpc_client.h"

#include <QCoreApplication>
#include <QTest>

#include <atomic>
#include <memory>

// Starts the client and waits until it is connected (to the service double); its connection hook is
// free again afterwards.
[[nodiscard]] inline bool startConnected(RpcClient &rpc) {
    // Shared: the hook runs on the RPC thread and may outlive this call.
    const auto up = std::make_shared<std::atomic<bool>>(false);
    rpc.onConnectionChange = [up](bool isUp) { *up = isUp; };
    rpc.start();
    const bool connected = QTest::qWaitFor([&up] { return up->load(); });
    rpc.onConnectionChange = {};
    return connected;
}

// Proves that everything before it has been handled, instead of waiting a while and hoping: the fence
// request reaches the double after every request sent before it (one socket, in order), its reply comes
// after every line the double wrote before answering it, and its completion, moved to the main thread,
// runs after the work those lines posted there.
[[nodiscard]] inline bool rpcFence(RpcClient &rpc) {
    const auto done = std::make_shared<std::atomic<bool>>(false);
    rpc.call(QStringLiteral("test.fence"), {}, [done](const RpcOutcome &) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [done] { *done = true; }, Qt::QueuedConnection);
    });
    return QTest::qWaitFor([&done] { return done->load(); }, 5000);
}
