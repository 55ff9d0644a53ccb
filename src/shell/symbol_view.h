#pragma once

#include "shell/symbol_catalogue.h"
#include "shell/theme.h"

#include <QWidget>

// A catalogue symbol placed in a layout beside text: as wide as its ink, as tall as its point size, in a
// Tint read at paint time.
class SymbolView : public QWidget {
    Q_OBJECT
public:
    SymbolView(const QString &name, qreal pointSize, SymbolWeight weight, Tint tint,
               QWidget *parent = nullptr);

    void setSymbol(const QString &name);
    void setTint(Tint tint);
    [[nodiscard]] QString symbol() const { return m_name; }
    [[nodiscard]] Tint tint() const { return m_tint; }
    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_name;
    qreal m_pointSize;
    SymbolWeight m_weight;
    Tint m_tint;
};

// A filled circle of a given diameter: the state dot of rows.
class DotView : public QWidget {
    Q_OBJECT
public:
    DotView(qreal diameter, Tint tint, QWidget *parent = nullptr);

    void setTint(Tint tint);
    [[nodiscard]] Tint tint() const { return m_tint; }
    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    qreal m_diameter;
    Tint m_tint;
};
