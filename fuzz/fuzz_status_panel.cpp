// Status snapshots (a "status" reply or the "status" of a "state" event) through the model, then the
// panel drawn from what the model made of them, on one of its panes.

#include "fuzz_model.h"
#include "fuzz_panel.h"

namespace {

const AppModel::Pane kPanes[] = {AppModel::Pane::status, AppModel::Pane::history,
                                 AppModel::Pane::authenticator, AppModel::Pane::settings};

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzzModelInit();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::optional<QJsonDocument> doc = fuzzJson(data, size);
    if (!doc || !doc->isObject()) return 0;
    FuzzModel rig;
    rig.model.serviceConnectionChanged(true);
    // Once as the answer to the status request, once as the state event that follows.
    rig.model.statusReply(QJsonValue(doc->object()));
    rig.model.handleEvent(QStringLiteral("state"), {{QStringLiteral("status"), doc->object()}});
    fuzzSettle();
    rig.model.setPane(kPanes[size % std::size(kPanes)]);
    rig.model.setNetMenuOpen(size % 3 == 0);

    FuzzPanel panel(rig.model);
    panel.draw();
    // A second snapshot on the shown panel: the views follow a change instead of being built anew.
    rig.clock.advanceMs(5'000);
    rig.model.applyStatus(doc->object());
    fuzzSettle();
    panel.draw();
    return 0;
}
