#pragma once

#include "platform/user_verifier.h"

#include <QString>

// Checks a user's own password with PAM, through the service file named `service` (the program
// installs "zk4vpn", which includes the system's common-auth). Blocking (PAM may wait seconds after a
// wrong password): run it off the main thread. The password is used for this call only and is not kept.
// Every failure (a wrong password, an unknown or locked account) is authenticationFailed, with PAM's
// own text as the message.
[[nodiscard]] VerifyResult checkPasswordWithPam(const QString &service, const QString &user,
                                                QString password);

// The name of the user this program runs as.
[[nodiscard]] QString currentUserName();
