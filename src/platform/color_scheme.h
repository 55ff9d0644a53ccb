#pragma once

#include <QObject>

// The desktop's light or dark preference, for the "system" theme. prefersDark() answers at once from
// what is known now; changed() comes on the object's thread whenever that answer flips.
class ColorScheme : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    [[nodiscard]] virtual bool prefersDark() const = 0;

Q_SIGNALS:
    void changed();
};

// A preference set by hand: the tests' scheme, and the screenshot and review modes' fixed theme.
class FixedColorScheme final : public ColorScheme {
    Q_OBJECT
public:
    explicit FixedColorScheme(bool dark = false, QObject *parent = nullptr)
        : ColorScheme(parent)
        , m_dark(dark) {}
    [[nodiscard]] bool prefersDark() const override { return m_dark; }
    void setDark(bool dark) {
        if (dark == m_dark) return;
        m_dark = dark;
        Q_EMIT changed();
    }

private:
    bool m_dark;
};
