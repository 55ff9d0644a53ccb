#pragma once

#include <QString>

// The version the program reports to the service and shows in its preferences: the build's
// ZK4_VERSION, or "dev" for a development build that was given none.
[[nodiscard]] QString appVersion();
