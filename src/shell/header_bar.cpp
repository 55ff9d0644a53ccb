#include "shell/header_bar.h"

#include "shell/back_button.h"
#include "shell/focus_ring.h"
#include "shell/hairline.h"
#include "shell/kit_font.h"
#include "shell/network_button.h"
#include "shell/panel_metrics.h"
#include "shell/theme.h"
#include "shell/window_button.h"
#include "support/localization.h"

#include <QAbstractButton>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <QWindow>

namespace {

// A plain-style text button of the header ("btn.save"): accent while it can be pressed, headMuted
// while it cannot.
class HeaderTextButton : public QAbstractButton {
public:
    static constexpr int kFontPx = 14;
    static constexpr qreal kFocusRadius = 4;

    explicit HeaderTextButton(const QString &title, QWidget *parent = nullptr)
        : QAbstractButton(parent) {
        setText(title);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        makeKeyboardControl(this);
        // The title fills the button: the ring goes around it.
        ringOutside(this, kFocusRadius);
    }

    [[nodiscard]] QSize sizeHint() const override {
        const QFontMetrics metrics(systemFont(kFontPx, QFont::DemiBold));
        return {metrics.horizontalAdvance(text()), metrics.height()};
    }

protected:
    void paintEvent(QPaintEvent *) override {
        const Theme &theme = Theme::of(this);
        QPainter painter(this);
        painter.setFont(systemFont(kFontPx, QFont::DemiBold));
        painter.setPen(isEnabled() ? theme.accent : theme.headMuted);
        painter.drawText(rect(), Qt::AlignCenter, text());
    }
};

} // namespace

HeaderBar::Lead HeaderBar::leadFor(AppModel::Pane pane, bool serviceOk, bool hasNetworks) {
    if (pane == AppModel::Pane::status) return Lead::networkButton;
    if (pane == AppModel::Pane::enroll && serviceOk && !hasNetworks) return Lead::networkButton;
    return Lead::backButton;
}

HeaderBar::HeaderBar(AppModel &model, QWidget *parent)
    : QWidget(parent)
    , m_model(model) {
    setFixedHeight(kRowHeight + 1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_row = new QHBoxLayout;
    m_row->setSpacing(kSpacing);
    m_row->addStretch(1);
    column->addLayout(m_row, 1);
    column->addWidget(new Hairline(this));

    if (titleBarInset() > 0) {
        m_close = new WindowButton(WindowButton::Kind::close, this);
        m_minimize = new WindowButton(WindowButton::Kind::minimize, this);
        const int y = (kRowHeight - WindowButton::kDiameter) / 2;
        m_close->move(kPadding, y);
        m_minimize->move(kPadding + WindowButton::kDiameter + WindowButton::kSpacing, y);
    }

    QObject::connect(&m_model, &AppModel::changed, this, &HeaderBar::refresh);
    m_lead = Lead::backButton; // so the first refresh builds the network button when it is due
    refresh();
}

void HeaderBar::refresh() {
    const AppModel::Pane pane = m_model.pane();
    const Lead lead = leadFor(pane, m_model.serviceOk(), !m_model.networks().isEmpty());
    if (!m_leadWidget || lead != m_lead) {
        // Made afresh on every switch, so a new back button starts without hover. The old one may be
        // the sender of the click that got here, so it goes on the next turn.
        if (m_leadWidget) {
            m_row->removeWidget(m_leadWidget);
            m_leadWidget->hide();
            m_leadWidget->deleteLater();
        }
        m_lead = lead;
        if (lead == Lead::networkButton)
            m_leadWidget = new NetworkButton(m_model, this);
        else
            m_leadWidget = new BackButton(m_model, this);
        m_row->insertWidget(0, m_leadWidget, 0, Qt::AlignVCenter);
    }
    m_row->setContentsMargins(leadingMargin(lead, pane), 0, kPadding, 0);

    // Only the two editing panes can save; any other pane has no Save at all.
    const std::optional<AppModel::Pane> saveFor =
        pane == AppModel::Pane::editNetwork || pane == AppModel::Pane::manual ? std::optional(pane)
                                                                              : std::nullopt;
    if (m_save && saveFor != m_saveFor) {
        m_row->removeWidget(m_save);
        m_save->hide();
        m_save->deleteLater();
        m_save = nullptr;
    }
    m_saveFor = saveFor;
    if (saveFor && !m_save) {
        m_save = new HeaderTextButton(localized(QStringLiteral("btn.save")), this);
        if (*saveFor == AppModel::Pane::manual)
            QObject::connect(m_save, &QAbstractButton::clicked, &m_model, &AppModel::saveManualNetwork);
        else
            QObject::connect(m_save, &QAbstractButton::clicked, &m_model, &AppModel::renameNetwork);
        m_row->addWidget(m_save, 0, Qt::AlignVCenter);
    }
    if (m_save) {
        m_save->setText(localized(QStringLiteral("btn.save")));
        m_save->setEnabled(saveEnabled(*saveFor, m_model));
        m_save->update();
    }
}

int HeaderBar::leadingMargin(Lead lead, AppModel::Pane pane) {
    const int inset = titleBarInset();
    // With window buttons the row starts after their room and the stack's spacing.
    const int start = inset > 0 ? inset + kSpacing : kPadding;
    // A pane's bare title is no button: it takes no pull, so its text lines up with the other titles.
    const bool titleOnly = lead == Lead::backButton && BackButton::titleOnlyFor(pane);
    return titleOnly ? start : start - kLeadPull;
}

bool HeaderBar::saveEnabled(AppModel::Pane pane, const AppModel &model) {
    if (pane == AppModel::Pane::manual) return model.manualDraftValid() && !model.manualBusy();
    // An unchanged name may be saved too; only a rename under way holds the button.
    return !model.editBusy();
}

void HeaderBar::paintEvent(QPaintEvent *) {
    QPainter(this).fillRect(rect(), Theme::of(this).headBg);
}

void HeaderBar::mousePressEvent(QMouseEvent *event) {
    QWidget *top = window();
    if (event->button() != Qt::LeftButton || top == this || !(top->windowFlags() & Qt::FramelessWindowHint)) {
        QWidget::mousePressEvent(event);
        return;
    }
    event->accept();
    // The desktop moves the window itself where it can (it must, under Wayland); else we follow the
    // pointer by hand.
    if (QWindow *handle = top->windowHandle(); handle && handle->startSystemMove()) return;
    m_dragOffset = top->pos() - event->globalPosition().toPoint();
}

void HeaderBar::mouseMoveEvent(QMouseEvent *event) {
    if (!m_dragOffset) {
        QWidget::mouseMoveEvent(event);
        return;
    }
    window()->move(event->globalPosition().toPoint() + *m_dragOffset);
}

void HeaderBar::mouseReleaseEvent(QMouseEvent *event) {
    m_dragOffset.reset();
    QWidget::mouseReleaseEvent(event);
}
