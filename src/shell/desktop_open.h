#pragma once

class QUrl;

// Hands an address to the desktop's default handler (the browser for a web page). The model's
// openExternalURL hook is this function in the program; a refusal by the desktop is logged.
void openWithDesktop(const QUrl &url);
