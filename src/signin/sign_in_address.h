#pragma once

#include <QString>
#include <QUrl>

// Which addresses a sign-in page may be shown from, on every sign-in surface: the first address the
// service sends and every address the embedded page's main frame moves to. The service's text is not
// trusted to name only web pages, and the desktop's opener would as readily run a file, a share or a
// mail client; so only https, or plain http to this machine (127.0.0.0/8, [::1], localhost, which tests
// and local set-ups serve), is a sign-in page. Pure functions.

[[nodiscard]] bool isSignInPageAddress(const QUrl &url);

// Why `url` is not a sign-in page address, as the log says it ("scheme 'file'", "plain http to
// example.com"); empty when it is one.
[[nodiscard]] QString signInAddressRefusal(const QUrl &url);
