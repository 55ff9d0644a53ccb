#pragma once

#include "shell/theme.h"

#include <QAbstractButton>

#include <functional>

// The kit's full-width button. Its title is system 15 semibold on one line, shrinking to 85 % before it is
// cut off; the whole rounded rectangle takes clicks. A disabled button ignores clicks and shows at half
// opacity.
class PrimaryButton : public QAbstractButton {
    Q_OBJECT
public:
    enum class Kind { primary, secondary, ghost };

    struct Metrics {
        int height;
        qreal radius;
        int fontPx;
        qreal minScale;
    };
    static constexpr Metrics kFull{46, 13, 15, 0.85};
    static constexpr Metrics kGhost{32, 13, 15, 0.85};
    // Keeps a shrunk title off the rounded ends.
    static constexpr int kTitleInset = 12;

    struct Colors {
        QColor title;
        QColor fill; // invalid: no background
    };
    [[nodiscard]] static Colors colorsFor(Kind kind, const Theme &theme);
    [[nodiscard]] static const Metrics &metricsFor(Kind kind) { return kind == Kind::ghost ? kGhost : kFull; }
    [[nodiscard]] static qreal opacityFor(bool enabled) { return enabled ? 1.0 : 0.5; }

    // How a title of a natural width is fitted into the available width: scaled down as far as minScale,
    // and cut off (elided) when even that is too wide.
    struct TitleFit {
        qreal scale;
        bool elided;
    };
    [[nodiscard]] static TitleFit fitTitle(qreal naturalWidth, qreal available, qreal minScale);

    PrimaryButton(const QString &title, Kind kind, bool enabled = true, std::function<void()> action = {},
                  QWidget *parent = nullptr);

    void setKind(Kind kind);
    [[nodiscard]] Kind kind() const { return m_kind; }

    // The title as drawn at the current width: the text (elided when it must be cut) and its scale.
    struct ShownTitle {
        QString text;
        qreal scale;
    };
    [[nodiscard]] ShownTitle shownTitle() const;

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    [[nodiscard]] const Metrics &m() const { return metricsFor(m_kind); }
    [[nodiscard]] QFont titleFont() const;
    [[nodiscard]] QRectF titleBox() const;

    Kind m_kind;
};
