#pragma once

#include "service/rpc_client.h"

#include <QByteArrayView>
#include <QJsonObject>
#include <QString>

#include <optional>

// How the client reads one line from the service. A line is a message when it holds a JSON object. A
// message whose id matches a request still waiting is that request's reply; any other message is an
// event when its "method" is "event" and its "params" object names the event; everything else is
// ignored.

[[nodiscard]] std::optional<QJsonObject> rpcMessage(QByteArrayView line);

// The id a reply answers; none when the message carries no id that is a whole number.
[[nodiscard]] std::optional<qint64> rpcReplyID(const QJsonObject &message);

// A reply's outcome: its "error" object as an RpcError; else its "result" (an empty object when it
// has none).
[[nodiscard]] RpcOutcome rpcReplyOutcome(const QJsonObject &message);

struct RpcEvent {
    QString name;
    QJsonObject params; // the whole "params" object, "event" included
};

[[nodiscard]] std::optional<RpcEvent> rpcEvent(const QJsonObject &message);
