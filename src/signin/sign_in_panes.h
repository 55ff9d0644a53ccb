#pragma once

class LoginWeb;

// Makes the pane switch show the sign-in, credentials form and server trust panes; the embedded page's
// view comes from `web`, which must outlive every pane switch.
void installSignInPanes(LoginWeb &web);
