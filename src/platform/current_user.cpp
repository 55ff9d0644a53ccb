/*
 * Names the effective user's account, or takes USER when the lookup finds no entry.
 */
#include "platform/pam_password_check.h"

#include <pwd.h>
#include <unistd.h>

QString currentUserName() {
    if (const passwd *entry = getpwuid(geteuid())) return QString::fromLocal8Bit(entry->pw_name);
    return QString::fromLocal8Bit(qgetenv("USER"));
}
