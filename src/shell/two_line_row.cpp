/*
 * Builds a row from left to right once, in the constructor, and afterwards changes nothing but the
 * two texts. The dot, the image and the trailing widget are fixed for the row's life. The sub
 * label is created even without text and hidden while empty, a rule the constructor and the setter
 * both keep.
 */
#include "shell/two_line_row.h"

#include "shell/branding_logo.h"
#include "shell/kit_font.h"
#include "shell/kit_label.h"
#include "shell/symbol_view.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <QtMath>

namespace {

// The leading image, scaled to the row's image height and clipped to small rounded corners.
class LeadingImage : public QWidget {
public:
    LeadingImage(const QImage &image, QWidget *parent)
        : QWidget(parent)
        , m_image(image) {
        // Rounded up to whole points, so a logo 45.2 wide gets a 46-point widget and its last
        // column is not cut off.
        const QSizeF size = scaledLogoSize(image.size(), TwoLineRow::kLeadingHeight);
        setFixedSize(qCeil(size.width()), qCeil(size.height()));
    }

protected:
    void paintEvent(QPaintEvent *) override {
        // Read at each paint, so the image is scaled for the screen the row is on now.
        const qreal dpr = devicePixelRatioF();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath clip;
        clip.addRoundedRect(QRectF(rect()), TwoLineRow::kLeadingRadius, TwoLineRow::kLeadingRadius);
        painter.setClipPath(clip);
        painter.drawImage(QPointF(0, 0), scaledLogo(m_image, TwoLineRow::kLeadingHeight, dpr));
    }

private:
    QImage m_image;
};

} // namespace

TwoLineRow::TwoLineRow(const QString &title, const QString &sub, std::optional<Tint> dot,
                       const std::optional<QImage> &leading, QWidget *trailing, QWidget *parent)
    : QWidget(parent) {
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(kInsetX, kInsetY, kInsetX, kInsetY);
    layout->setSpacing(kSpacing);
    setMinimumHeight(kMinHeight);

    if (dot) layout->addWidget(new DotView(9, *dot, this));
    // A null image counts as none; otherwise it would leave an empty widget and its spacing.
    if (leading && !leading->isNull()) layout->addWidget(new LeadingImage(*leading, this));

    auto *lines = new QVBoxLayout;
    lines->setSpacing(kLineSpacing);
    lines->setContentsMargins(0, 0, 0, 0);
    m_title = new KitLabel(title, systemFont(13), &Theme::ink, this);
    m_title->setWordWrap(true);
    m_sub = new KitLabel(sub, systemFont(12), &Theme::muted, this);
    m_sub->setWordWrap(true);
    m_sub->setVisible(!sub.isEmpty());
    lines->addWidget(m_title);
    lines->addWidget(m_sub);
    // The stretch gives the lines the spare width, which pushes a trailing widget to the far edge.
    layout->addLayout(lines, 1);

    if (trailing) {
        // The gap's far-side spacing comes from the stack; a spacer takes none of its own.
        layout->addSpacing(kMinGap + kSpacing);
        // The row becomes the parent and so deletes the trailing widget with itself.
        trailing->setParent(this);
        layout->addWidget(trailing);
    }
}

void TwoLineRow::setTitle(const QString &title) {
    m_title->setText(title);
}

void TwoLineRow::setSub(const QString &sub) {
    m_sub->setText(sub);
    m_sub->setVisible(!sub.isEmpty());
}
