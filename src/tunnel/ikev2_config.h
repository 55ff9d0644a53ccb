#pragma once

#include "platform/ikev2_protocol.h"
#include "platform/vpn_manager.h"
#include "tunnel/driver_error.h"

#include <QJsonObject>
#include <QString>

#include <optional>

class VpnCredentials;

// The hand-off configuration inside an "ikev2" event. Every key is optional on the wire; a value of
// another type counts as missing.
using IKEv2Config = QJsonObject;

// The networks a hand-off sends through its tunnel: none for a full tunnel ("full_tunnel" true), else
// "routes" without the default routes ("0.0.0.0/0…", "::/0"), which would make it a full tunnel.
[[nodiscard]] QStringList tunnelRoutes(const IKEv2Config &config);

// The longest lifetime of a security association taken from a configuration.
inline constexpr qint64 kMaxRekeySeconds = 30LL * 24 * 60 * 60;

// The system client's protocol configuration of a hand-off, dialling `address` (the host when none).
// Checks everything first and writes the credentials last, so a refused configuration leaves nothing
// half-written behind. Refusals carry "SVC-IKEV2-FAILED" and a short English text.
[[nodiscard]] DriverOutcome<IKEv2Protocol>
makeProtocol(const IKEv2Config &config, const std::optional<QString> &address, VpnCredentials &credentials);

// The algorithms of one security association from the proposal's names: each cipher as named
// (AES-256-GCM when none is named; an unknown one is refused), SHA-384 unless SHA-256 or SHA-512 is
// named, and the Diffie-Hellman group when it is one of 14, 15, 16, 19, 21, 31, else 20.
[[nodiscard]] std::optional<IKEv2DriverError> applyProposal(IKEv2Protocol::SecurityAssociation &parameters,
                                                            const std::optional<QString> &encryption,
                                                            const std::optional<QString> &integrity,
                                                            const std::optional<qint64> &group);

// "<description> (<domain> <code>)", or "<domain> <code>" when the description is empty.
[[nodiscard]] QString errorDescription(const VpnError &error);
