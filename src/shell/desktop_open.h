#pragma once

#include "model/invite_link.h"

class QClipboard;
class QString;
class QUrl;

// Hands an address to the desktop's default handler (the browser for a web page). The model's
// openExternalURL hook is this function in the program; a refusal by the desktop is logged.
void openWithDesktop(const QUrl &url);

// What the clipboard holds, as the model reads it: the plain text first, then the addresses (files
// dragged or copied in a file manager come as file addresses).
[[nodiscard]] Pasteboard pasteboardOf(const QClipboard &clipboard);

// Shows a file selected in the file manager; where none answers, opens the file's folder instead.
void revealWithDesktop(const QString &path);
