#pragma once

#include <QString>

// The version the program reports to the service and shows in its preferences: the build's
// ZK4_VERSION, or "dev" for a development build that was given none.
[[nodiscard]] QString appVersion();

// The build's UTC date and time and the source revision: "yyyy-MM-dd HH:mmZ abcdef0" (fixed when the
// program is configured; "unknown" stands in for a revision outside a git checkout).
[[nodiscard]] QString buildStamp();
