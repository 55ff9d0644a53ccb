#pragma once

#include "signin/web_engine_module.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>

// The sign-in page runs in a process of its own (page_process_main.cpp), so the web engine's libraries,
// its threads and the graphics driver it draws with go when the page goes. The program and that process
// talk over a pipe in lines of compact JSON, one object a line; these turn the page interface's values
// into such objects and back. Both sides build this file; it needs Qt Core only.
namespace PageWire {

[[nodiscard]] QByteArray line(const QJsonObject &message);
// Takes every whole line off the front of `buffer`; each one that is a JSON object becomes a message.
[[nodiscard]] QList<QJsonObject> takeMessages(QByteArray &buffer);

[[nodiscard]] QJsonObject fromSetup(const WebPageSetup &setup);
[[nodiscard]] WebPageSetup toSetup(const QJsonObject &object);

[[nodiscard]] QJsonObject fromLoad(const WebPageClient::Load &load);
[[nodiscard]] WebPageClient::Load toLoad(const QJsonObject &object);

} // namespace PageWire
