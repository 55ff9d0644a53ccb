#pragma once

#include <QWidget>

class AppModel;
class KitLabel;
class PrimaryButton;

// Trust on first contact with a manual network's server: whether it is new or changed, its SHA-256
// fingerprint to read and copy, "Trust and connect" (one request at a time) and "Give up". Redrawn from
// the model at every published change; keeps no state of its own.
class TrustPane : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSpacing = 14;
    static constexpr int kRingTop = 12;
    static constexpr int kTitlePx = 20;
    static constexpr int kSubPx = 13;
    static constexpr int kSmallPx = 12;
    static constexpr int kCardInsetX = 12;
    static constexpr int kCardInsetY = 10;
    static constexpr int kCardSpacing = 3;

    explicit TrustPane(AppModel &model, QWidget *parent = nullptr);

    // "SHA-256 " and the fingerprint in groups of four.
    [[nodiscard]] static QString fingerprintLine(const AppModel &model);

    [[nodiscard]] QString title() const;
    [[nodiscard]] QString subLine() const;
    [[nodiscard]] QString fingerprint() const;
    [[nodiscard]] PrimaryButton *trustButton() const { return m_trust; }
    [[nodiscard]] PrimaryButton *giveUpButton() const { return m_giveUp; }

private:
    void refresh();

    AppModel &m_model;
    KitLabel *m_title;
    KitLabel *m_sub;
    KitLabel *m_fingerprint;
    PrimaryButton *m_trust;
    PrimaryButton *m_giveUp;
};
