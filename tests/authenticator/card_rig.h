#pragma once

#include "approvals/cards_model.h"
#include "authenticator/card_view.h"
#include "authenticator/cards_panel.h"
#include "model/model_rig.h"
#include "shell/theme.h"

#include <QApplication>
#include <QJsonArray>
#include <QVBoxLayout>

// The service's clock in these tests: the fake clock starts here and the cards are stamped from it.
inline const QDateTime kCardsStart(QDate(2026, 3, 14), QTime(9, 0), Qt::UTC);

inline QString cardTime(qint64 secondsFromStart) {
    return kCardsStart.addSecs(secondsFromStart).toString(Qt::ISODate);
}

// A card object: asked at the start, expiring 120 s later, with the given members added.
inline QJsonObject cardObject(const QString &id, const QString &type, const QJsonObject &extra = {}) {
    QJsonObject card{{QStringLiteral("card_id"), id},
                     {QStringLiteral("type"), type},
                     {QStringLiteral("expires_at"), cardTime(120)},
                     {QStringLiteral("context"), QJsonObject{{QStringLiteral("time"), cardTime(0)}}}};
    for (auto it = extra.begin(); it != extra.end(); ++it)
        card.insert(it.key(), it.value());
    return card;
}

// A sign-in card of another device with the given challenge kind (and challenge members).
inline QJsonObject loginCard(const QString &id, const QString &kind, QJsonObject challenge = {},
                             const QJsonObject &extra = {}) {
    challenge.insert(QStringLiteral("kind"), kind);
    QJsonObject all = extra;
    all.insert(QStringLiteral("challenge"), challenge);
    return cardObject(id, QStringLiteral("login"), all);
}

// The model over the service double, started, with the cards pushed as the service pushes them, and a
// themed window that holds the panels under test.
class CardsRig {
public:
    CardsRig() {
        rig.clock.set(kCardsStart);
        host.resize(400, 900);
        auto *stack = new QVBoxLayout(&host);
        stack->setContentsMargins(16, 16, 16, 16);
        stack->addStretch(1);
    }

    [[nodiscard]] bool start() { return rig.startUp(); }

    // Pushes a "cards" event listing these cards, each answerable unsigned (or with the given signer).
    [[nodiscard]] bool push(const QList<QJsonObject> &cards,
                            const QString &signer = QStringLiteral("service")) {
        QJsonArray list;
        for (const QJsonObject &card : cards)
            list.append(
                QJsonObject{{QStringLiteral("card"), card}, {QStringLiteral("approve_signer"), signer}});
        return rig.pushEvent(QStringLiteral("cards"),
                             {{QStringLiteral("cards"), list}, {QStringLiteral("server_time"), cardTime(0)}});
    }

    // Places a panel in the window and shows it.
    template<class Panel> Panel *place(Panel *panel) {
        auto *stack = static_cast<QVBoxLayout *>(host.layout());
        stack->insertWidget(stack->count() - 1, panel);
        return panel;
    }
    [[nodiscard]] bool showHost(Theme::Scheme scheme = Theme::Scheme::light) {
        Theme::install(&host, scheme);
        host.show();
        QApplication::setActiveWindow(&host);
        return QTest::qWaitForWindowExposed(&host);
    }

    [[nodiscard]] CardsModel &cards() { return rig.model.cards(); }
    [[nodiscard]] CardEntryPtr entry(const QString &id) {
        for (const CardEntryPtr &item : cards().items)
            if (item->cardID() == id) return item;
        return nullptr;
    }

    // The "cards.answer" requests the double received, as (decision, value) pairs.
    [[nodiscard]] QList<QPair<QString, QString>> answers() const {
        QList<QPair<QString, QString>> sent;
        for (const ReceivedRequest &request : rig.service.requests())
            if (request.method == QLatin1String("cards.answer"))
                sent.append({request.params.value(QStringLiteral("decision")).toString(),
                             request.params.value(QStringLiteral("value")).toString()});
        return sent;
    }
    // Waits until `count` answers have reached the double and their replies are handled.
    [[nodiscard]] bool waitForAnswers(int count) {
        return rig.waitForRequests(QStringLiteral("cards.answer"), count) && rig.fence();
    }

    ModelRig rig;
    QWidget host;
};
