/*
 * Registers with PaneSwitch a maker for each sign-in page, which builds the pane under the parent
 * it is given.
 */
#include "signin/sign_in_panes.h"

#include "shell/pane_switch.h"
#include "signin/login_form_pane.h"
#include "signin/login_web_pane.h"
#include "signin/trust_pane.h"

void installSignInPanes(LoginWeb &web) {
    // The maker keeps a reference to `web` and uses it whenever it runs, long after this function
    // has returned.
    PaneSwitch::setMaker(PaneSwitch::Page::loginWeb, [&web](AppModel &model, QWidget *parent) {
        return new LoginWebPane(model, web, parent);
    });
    PaneSwitch::setMaker(PaneSwitch::Page::loginForm,
                         [](AppModel &model, QWidget *parent) { return new LoginFormPane(model, parent); });
    PaneSwitch::setMaker(PaneSwitch::Page::trust,
                         [](AppModel &model, QWidget *parent) { return new TrustPane(model, parent); });
}
