#pragma once

#include "shell/kit_label.h"

#include <QWidget>

class RowCard;

// A titled section of the record detail: a Header with the text of `key` over a RowCard of rows.
class RecordSection : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSpacing = 6;

    explicit RecordSection(const QString &key, QWidget *parent = nullptr);
    void addRow(QWidget *row);
    [[nodiscard]] RowCard *card() const { return m_card; }
    [[nodiscard]] QString title() const;

private:
    class Header *m_header;
    RowCard *m_card;
};

// A paragraph of the detail screens: system 14, `muted` or `ink`, wrapping, inset 12 × 10.
class Para : public KitLabel {
    Q_OBJECT
public:
    static constexpr int kInsetX = 12;
    static constexpr int kInsetY = 10;
    static constexpr int kFontPx = 14;

    Para(const QString &text, bool muted, QWidget *parent = nullptr);
};
