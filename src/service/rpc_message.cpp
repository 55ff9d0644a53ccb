#include "service/rpc_message.h"

#include "support/json_number.h"

#include <QJsonDocument>

#include <climits>

namespace {

RpcError replyError(const QJsonObject &error) {
    RpcError out;
    // Only a whole number is a code: 1.5 is no code at all, not code 1.
    const std::optional<qint64> code = jsonExactInt64(error.value(QLatin1String("code")));
    out.code = code && *code >= INT_MIN && *code <= INT_MAX ? int(*code) : -32000;
    const QJsonValue message = error.value(QLatin1String("message"));
    out.message = message.isString() ? message.toString() : QStringLiteral("error");
    const QJsonValue data = error.value(QLatin1String("data"));
    if (data.isObject()) {
        const QJsonObject dataObject = data.toObject();
        const QJsonValue zk4 = dataObject.value(QLatin1String("code"));
        if (zk4.isString()) out.zk4Code = zk4.toString();
        out.attemptsLeft = jsonExactInt64(dataObject.value(QLatin1String("attempts_left")));
    }
    return out;
}

} // namespace

std::optional<QJsonObject> rpcMessage(QByteArrayView line) {
    // The parser copies what it keeps, so it can read the line in place.
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromRawData(line.data(), line.size()));
    if (!doc.isObject()) return std::nullopt;
    return doc.object();
}

std::optional<qint64> rpcReplyID(const QJsonObject &message) {
    // Only a whole number is an id: 2.5 answers nothing, rather than request 2.
    return jsonExactInt64(message.value(QLatin1String("id")));
}

RpcOutcome rpcReplyOutcome(const QJsonObject &message) {
    const QJsonValue error = message.value(QLatin1String("error"));
    if (error.isObject()) return replyError(error.toObject());
    if (message.contains(QLatin1String("result"))) return message.value(QLatin1String("result"));
    return QJsonValue(QJsonObject());
}

std::optional<RpcEvent> rpcEvent(const QJsonObject &message) {
    const QJsonValue params = message.value(QLatin1String("params"));
    if (message.value(QLatin1String("method")) != QLatin1String("event") || !params.isObject())
        return std::nullopt;
    const QJsonObject body = params.toObject();
    const QJsonValue name = body.value(QLatin1String("event"));
    if (!name.isString()) return std::nullopt;
    return RpcEvent{name.toString(), body};
}
