#pragma once

#include "../shell/panel_rig.h"
#include "doubles/fake_confirm_dialog.h"
#include "doubles/fake_file_dialogs.h"
#include "shell/theme.h"

#include <QApplication>
#include <QVBoxLayout>

// A pane of the panel's size in a shown window with the light palette, on the model over the double,
// with fake file dialogs and confirmation.
template<class PaneType> class PaneWindow {
public:
    explicit PaneWindow(PanelRig &rig) {
        rig.model.fileDialogs = &dialogs;
        rig.model.confirmDialog = &confirm;
        m_pane = new PaneType(rig.model);
        auto *layout = new QVBoxLayout(&m_window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(m_pane);
        m_window.resize(400, 596);
        Theme::install(&m_window, Theme::Scheme::light);
        m_window.show();
    }
    [[nodiscard]] bool exposed() { return QTest::qWaitForWindowExposed(&m_window); }
    [[nodiscard]] PaneType *pane() const { return m_pane; }
    QWidget &window() { return m_window; }

    FakeFileDialogs dialogs;
    FakeConfirm confirm;

private:
    QWidget m_window;
    PaneType *m_pane = nullptr;
};

// Clicks the middle of a widget on screen.
inline void click(QWidget *widget) {
    QVERIFY(widget);
    // A pane's rows made afresh come on screen on the next turn of the event loop.
    QTRY_VERIFY2(widget->isVisible(), "the control is not on screen");
    QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
}

// Every request sent before this one has reached the double once it arrives (one socket, in order).
inline void fence(PanelRig &rig) {
    const int number = rig.service.requestCount(QStringLiteral("test.fence")) + 1;
    rig.model.rpc().call(QStringLiteral("test.fence"));
    QVERIFY(rig.service.waitForRequest(QStringLiteral("test.fence"), number));
}
