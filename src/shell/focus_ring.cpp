#include "shell/focus_ring.h"

#include "shell/theme.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFocusEvent>
#include <QFocusFrame>
#include <QKeyEvent>
#include <QPainter>
#include <QPen>
#include <QPointer>
#include <QProxyStyle>

namespace {

constexpr qreal kRingWidth = 2;
constexpr char kOutsideRadiusProperty[] = "zk4OutsideRingRadius";

// Places the outside ring over the neighbours (in the nearest window or scroll view), kOutsideRingGap
// around its control.
class OutsideRingStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;
    int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                  QStyleHintReturn *returnData) const override {
        if (hint == SH_FocusFrame_AboveWidget) return 1;
        if (hint == SH_FocusFrame_Mask) return 0;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
    int pixelMetric(PixelMetric metric, const QStyleOption *option, const QWidget *widget) const override {
        if (metric == PM_FocusFrameHMargin || metric == PM_FocusFrameVMargin) return kOutsideRingGap;
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
};

// QFocusFrame follows its control through moves, scrolling and new parents; only the drawing is ours.
class OutsideRing : public QFocusFrame {
public:
    OutsideRing() {
        static OutsideRingStyle *style = new OutsideRingStyle;
        setStyle(style);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        const QWidget *control = widget();
        if (!control) return;
        QPainter painter(this);
        paintFocusRing(painter, rect(), control->property(kOutsideRadiusProperty).toReal() + kOutsideRingGap,
                       Theme::of(control));
    }
};

// Watches every focus change of the application: one widget holds the focus at a time, so one origin
// is enough.
class FocusOriginTracker : public QObject {
public:
    static FocusOriginTracker &shared() {
        // Lives until the process ends, like the application it filters.
        static FocusOriginTracker *tracker = [] {
            auto *made = new FocusOriginTracker;
            qApp->installEventFilter(made);
            return made;
        }();
        return *tracker;
    }

    [[nodiscard]] FocusOrigin originOf(const QWidget *widget) const {
        return widget && widget == m_holder && widget->hasFocus() ? m_origin : FocusOrigin::none;
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        // The filter sees every event of the program; the cheap test of the event's type goes first.
        const QEvent::Type type = event->type();
        if (type != QEvent::FocusIn && type != QEvent::FocusOut) return false;
        if (!watched->isWidgetType()) return false;
        auto *widget = static_cast<QWidget *>(watched);
        if (type == QEvent::FocusIn) {
            focused(widget, static_cast<QFocusEvent *>(event)->reason());
            placeOutsideRing(widget);
        } else if (m_ring && m_ring->widget() == widget) {
            m_ring->setWidget(nullptr);
        }
        return false;
    }

private:
    void focused(QWidget *widget, Qt::FocusReason reason) {
        switch (reason) {
        case Qt::TabFocusReason:
        case Qt::BacktabFocusReason:
        case Qt::ShortcutFocusReason:
            m_origin = FocusOrigin::keyboard;
            break;
        case Qt::MouseFocusReason:
            m_origin = FocusOrigin::pointer;
            break;
        case Qt::ActiveWindowFocusReason:
        case Qt::PopupFocusReason:
        case Qt::MenuBarFocusReason:
            // The focus comes back where it was: so does its ring, but another widget gets none.
            if (widget != m_holder) m_origin = FocusOrigin::none;
            break;
        default:
            m_origin = FocusOrigin::none;
            break;
        }
        m_holder = widget;
    }

    void placeOutsideRing(QWidget *widget) {
        const bool wanted =
            widget->property(kOutsideRadiusProperty).isValid() && m_origin == FocusOrigin::keyboard;
        if (!wanted) {
            if (m_ring) m_ring->setWidget(nullptr);
            return;
        }
        // The ring lives in its control's window or scroll view, and goes with it.
        if (!m_ring) m_ring = new OutsideRing;
        m_ring->setWidget(widget);
        if (m_ring->widget()) m_ring->raise();
    }

    QPointer<QWidget> m_holder;
    FocusOrigin m_origin = FocusOrigin::none;
    QPointer<OutsideRing> m_ring;
};

// Return and Enter press a focused kit button, as they do a push button.
class ReturnPresses : public QObject {
public:
    static ReturnPresses &shared() {
        static ReturnPresses *filter = new ReturnPresses;
        return *filter;
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() != QEvent::KeyPress) return false;
        const auto *key = static_cast<QKeyEvent *>(event);
        if ((key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) || key->isAutoRepeat() ||
            (key->modifiers() & ~Qt::KeypadModifier))
            return false;
        auto *button = qobject_cast<QAbstractButton *>(watched);
        if (!button || !button->isEnabled()) return false;
        button->click();
        return true;
    }
};

} // namespace

void makeKeyboardControl(QWidget *control) {
    FocusOriginTracker::shared();
    control->setFocusPolicy(Qt::StrongFocus);
    control->installEventFilter(&ReturnPresses::shared());
}

void ringOutside(QWidget *control, qreal radius) {
    control->setProperty(kOutsideRadiusProperty, radius);
}

FocusOrigin focusOrigin(const QWidget *widget) {
    return FocusOriginTracker::shared().originOf(widget);
}

bool showsFocusRing(const QWidget *widget) {
    return focusOrigin(widget) == FocusOrigin::keyboard;
}

void paintFocusRing(QPainter &painter, const QRectF &rect, qreal radius, const Theme &theme) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(theme.accent, kRingWidth));
    // The pen is centred on the path: inset by half its width, the ring stays inside the control.
    const qreal half = kRingWidth / 2;
    painter.drawRoundedRect(rect.adjusted(half, half, -half, -half), radius, radius);
    painter.restore();
}
