// Lines from the service read as the link reads them (message, reply or event) and handed to the model
// as the link hands them: events to its event handler, replies as the answers to the model's own
// requests. Which request a reply answers follows from its id: the id picks one of the model's actions,
// and the request that action sends (or the next one the model sends) gets the reply.

#include "approvals/cards_model.h"
#include "fuzz_model.h"
#include "service/rpc_message.h"

#include <functional>

namespace {

// Each sends at least one request when the model is in a state where the action applies.
const std::function<void(AppModel &)> kActions[] = {
    [](AppModel &m) { m.serviceConnectionChanged(true); },
    [](AppModel &m) { m.askStatusWithTimeout(); },
    [](AppModel &m) { m.showSettingsTab(); },
    [](AppModel &m) { m.trafficPollTick(); },
    [](AppModel &m) { m.loadHistory(); },
    [](AppModel &m) { m.cards().refresh(true); },
    [](AppModel &m) { m.connect(); },
    [](AppModel &m) { m.disconnect(); },
    [](AppModel &m) {
        if (const auto net = m.selectedNetwork())
            m.selectNetwork(net->value(QStringLiteral("profile_id")).toString(), true);
    },
    [](AppModel &m) {
        m.openEditNetwork();
        m.setEditName(QStringLiteral("Renamed"));
        m.renameNetwork();
    },
    [](AppModel &m) {
        if (!m.networks().isEmpty())
            m.removeNetwork(m.networks().first().value(QStringLiteral("profile_id")).toString());
    },
    [](AppModel &m) { m.setAutoconnect(!m.autoconnect()); },
    [](AppModel &m) { m.probeServer(false); },
    [](AppModel &m) { m.trustServer(); },
    [](AppModel &m) { m.submitForm(); },
    [](AppModel &m) { m.openLiveSession(); },
    [](AppModel &m) { m.watchdogTick(); },
};
constexpr qint64 kActionCount = qint64(std::size(kActions));

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzzModelInit();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzModel rig;
    const QByteArray bytes = fuzzBytes(data, size);
    for (const QByteArray &line : bytes.split('\n')) {
        const std::optional<QJsonObject> message = rpcMessage(line);
        if (!message) continue;
        if (const std::optional<qint64> id = rpcReplyID(*message)) {
            rig.replies.append(rpcReplyOutcome(*message));
            kActions[((*id % kActionCount) + kActionCount) % kActionCount](rig.model);
        } else if (const std::optional<RpcEvent> event = rpcEvent(*message)) {
            rig.model.handleEvent(event->name, event->params);
        }
        fuzzSettle();
        // The rules that run on timers, a while later.
        rig.clock.advanceMs(61'000);
        rig.model.watchdogTick();
        rig.model.checkStatusTimeout();
        fuzzSettle();
    }
    // What the panel and the tray item read after all that.
    (void)rig.model.stateHeadline();
    (void)rig.model.stateDetail();
    (void)rig.model.connectionSteps();
    (void)rig.model.errorCardText();
    (void)rig.model.iconMode();
    (void)rig.model.downRate();
    (void)rig.model.upRate();
    (void)rig.model.sessionClock(rig.clock.now());
    (void)rig.model.historyForProfile();
    return 0;
}
