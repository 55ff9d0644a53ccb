#pragma once

class QDBusConnection;

// Whether this machine has a fingerprint reader the desktop can use for the current user: the fprintd
// service has a default device and the user has enrolled fingers on it. Blocks for at most a short
// D-Bus round trip; any thread.
[[nodiscard]] bool hasBiometricReader();
[[nodiscard]] bool hasBiometricReader(const QDBusConnection &systemBus);
