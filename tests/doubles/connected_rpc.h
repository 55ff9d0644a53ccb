#pragma once

#include "service/rpc_client.h"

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
