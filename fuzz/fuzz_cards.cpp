// Approval cards from the service ("cards" events and "cards.list" replies) through the cards model,
// every entry read the way the card views read it, the cards' clock run on, and the panel's
// authenticator pane drawn.

#include "approvals/cards_model.h"
#include "fuzz_model.h"
#include "fuzz_panel.h"

namespace {

const QString kKeys[] = {QStringLiteral("card_id"), QStringLiteral("type"),      QStringLiteral("title"),
                         QStringLiteral("text"),    QStringLiteral("code"),      QStringLiteral("site"),
                         QStringLiteral("number"),  QStringLiteral("expires_at")};

void readEntry(const CardEntry &entry) {
    (void)entry.cardID();
    for (const QString &key : kKeys) {
        (void)entry.str(key);
        (void)entry.challengeStr(key);
    }
    (void)entry.type();
    (void)entry.context();
    (void)entry.kind();
    (void)entry.via();
    (void)entry.site();
    (void)entry.org();
    (void)entry.expiresAt();
    (void)entry.isWebSignIn();
    (void)entry.isOwnSignIn();
    (void)entry.orgName(QStringLiteral("This computer"));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzzModelInit();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::optional<QJsonDocument> doc = fuzzJson(data, size);
    if (!doc) return 0;
    // One update, or a list of updates taken in turn as events and replies.
    QJsonArray updates = doc->array();
    if (doc->isObject()) updates = {doc->object()};
    FuzzModel rig;
    CardsModel &cards = rig.model.cards();
    int n = 0;
    for (const QJsonValue &update : std::as_const(updates)) {
        if (n++ % 2 == 0)
            rig.model.handleEvent(QStringLiteral("cards"), update.toObject());
        else
            cards.listReply(update.toObject());
        (void)parseCardDate(update.toObject().value(QStringLiteral("server_time")));
        for (const CardEntryPtr &entry : std::as_const(cards.items))
            readEntry(*entry);
        (void)cards.hasLoginCard();
        (void)cards.ownSignInCards();
        (void)cards.nonLoginCards();
        rig.clock.advanceMs(7'000);
        cards.tick();
        fuzzSettle();
    }
    FUZZ_CHECK(cards.tickRunning() == !cards.items.isEmpty());

    rig.model.setPane(AppModel::Pane::authenticator);
    FuzzPanel(rig.model).draw();
    // An hour on, and a few minutes more: no open card is past its expiry on the service's clock, and
    // no ended card outlives its time on the list (at most two minutes, for sign-in cards).
    rig.clock.advanceMs(3'600'000);
    cards.tick();
    rig.clock.advanceMs(200'000);
    cards.tick();
    fuzzSettle();
    for (const CardEntryPtr &entry : std::as_const(cards.items)) {
        if (entry->finished)
            FUZZ_CHECK(entry->finishedAt.msecsTo(rig.clock.monotonic()) < 120'000);
        else
            FUZZ_CHECK(entry->expiresAt() > cards.gateNow());
    }
    FUZZ_CHECK(cards.tickRunning() == !cards.items.isEmpty());
    return 0;
}
