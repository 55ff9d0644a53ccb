/*
 * Frames messages as lines and converts setups and load reports to JSON objects and back. Each
 * from function has a to function that reads the same keys, so a key changed in one must change in
 * the other. Reading never fails: a missing member or one of the wrong type becomes an empty
 * string, false or 0.
 */
#include "signin/web_page_process/page_wire.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace PageWire {

QByteArray line(const QJsonObject &message) {
    // Compact JSON escapes a line break inside a string, so the one added here is the only one and
    // can mark the end.
    return QJsonDocument(message).toJson(QJsonDocument::Compact) + '\n';
}

// With {"op":"stop"}, a line break and {"op":"sh in the buffer, the break is found at 13, one
// message is returned and start becomes 14. The unfinished rest stays at the front for the next
// bytes to complete.
QList<QJsonObject> takeMessages(QByteArray &buffer) {
    QList<QJsonObject> messages;
    qsizetype start = 0;
    for (qsizetype end = buffer.indexOf('\n'); end >= 0; end = buffer.indexOf('\n', start)) {
        const QJsonDocument document = QJsonDocument::fromJson(buffer.mid(start, end - start));
        // A line that is not an object is skipped but still removed, so it cannot hold up the
        // lines after it.
        if (document.isObject()) messages.append(document.object());
        start = end + 1;
    }
    buffer.remove(0, start);
    return messages;
}

QJsonObject fromSetup(const WebPageSetup &setup) {
    QJsonArray scripts;
    // The moment a script runs travels as a yes or no, which is enough for the two values of At; a
    // third would need another form here and in toSetup.
    for (const WebPageScript &script : setup.scripts)
        scripts.append(QJsonObject{{QStringLiteral("name"), script.name},
                                   {QStringLiteral("source"), script.source},
                                   {QStringLiteral("ready"), script.at == WebPageScript::At::documentReady},
                                   {QStringLiteral("isolated"), script.isolated}});
    return {{QStringLiteral("agent"), setup.userAgentSuffix},
            {QStringLiteral("scheme"), setup.handOffScheme},
            {QStringLiteral("channel"), setup.channelObject},
            {QStringLiteral("scripts"), scripts},
            {QStringLiteral("width"), setup.viewSize.width()},
            {QStringLiteral("height"), setup.viewSize.height()},
            {QStringLiteral("background"), setup.background}};
}

WebPageSetup toSetup(const QJsonObject &object) {
    WebPageSetup setup;
    setup.userAgentSuffix = object.value(QStringLiteral("agent")).toString();
    setup.handOffScheme = object.value(QStringLiteral("scheme")).toString();
    setup.channelObject = object.value(QStringLiteral("channel")).toString();
    for (const QJsonValue &value : object.value(QStringLiteral("scripts")).toArray()) {
        const QJsonObject script = value.toObject();
        setup.scripts.append({script.value(QStringLiteral("name")).toString(),
                              script.value(QStringLiteral("source")).toString(),
                              script.value(QStringLiteral("ready")).toBool()
                                  ? WebPageScript::At::documentReady
                                  : WebPageScript::At::documentCreation,
                              script.value(QStringLiteral("isolated")).toBool()});
    }
    // An unset size is -1 by -1 and comes back as such, while missing numbers give 0 by 0.
    setup.viewSize =
        QSize(object.value(QStringLiteral("width")).toInt(), object.value(QStringLiteral("height")).toInt());
    setup.background = object.value(QStringLiteral("background")).toString();
    return setup;
}

QJsonObject fromLoad(const WebPageClient::Load &load) {
    return {{QStringLiteral("status"), int(load.status)},
            {QStringLiteral("url"), load.url.toString(QUrl::FullyEncoded)},
            {QStringLiteral("http"), load.httpStatus},
            {QStringLiteral("code"), load.errorCode},
            {QStringLiteral("error"), load.errorString}};
}

WebPageClient::Load toLoad(const QJsonObject &object) {
    WebPageClient::Load load;
    // The status travels as its position in the enum, 0 for started to 3 for failed, so the order
    // of the values is part of the format. A 7 is read as failed, but a missing status gives 0,
    // which is started.
    const int status = object.value(QStringLiteral("status")).toInt();
    load.status = status >= 0 && status <= int(WebPageClient::Load::Status::failed)
                      ? WebPageClient::Load::Status(status)
                      : WebPageClient::Load::Status::failed;
    load.url = QUrl(object.value(QStringLiteral("url")).toString(), QUrl::StrictMode);
    load.httpStatus = object.value(QStringLiteral("http")).toBool();
    load.errorCode = object.value(QStringLiteral("code")).toInt();
    load.errorString = object.value(QStringLiteral("error")).toString();
    return load;
}

} // namespace PageWire
