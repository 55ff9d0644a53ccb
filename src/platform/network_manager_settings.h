#pragma once

#include "platform/ikev2_protocol.h"

#include <QMap>
#include <QString>

#include <variant>

// The strongSwan plugin's service type and the "vpn" setting of one of its connections, built from the
// protocol configuration: "vpn.data" holds what the plugin dials with, "vpn.secrets" the secret it
// authenticates with (NetworkManager keeps it, flag 0: saved by the system).
inline constexpr char kStrongSwanServiceType[] = "org.freedesktop.NetworkManager.strongswan";
// The plugin refuses shorter pre-shared keys.
inline constexpr int kStrongSwanMinimumPskLength = 20;

struct NetworkManagerVpnSettings {
    QMap<QString, QString> data;
    QMap<QString, QString> secrets;
    bool operator==(const NetworkManagerVpnSettings &) const = default;
};

// The settings, or why the plugin cannot carry this configuration. Lifetimes, MOBIKE, redirect and
// dead-peer detection have no key of the plugin's; it keeps its own values for them.
[[nodiscard]] std::variant<NetworkManagerVpnSettings, QString>
networkManagerVpnSettings(const IKEv2Protocol &protocol);

// One proposal in strongSwan's notation ("aes256gcm16-prfsha384-ecp384", "aes128-sha256-modp2048"); the
// child's carries its group only with perfect forward secrecy.
[[nodiscard]] QString strongSwanProposal(const IKEv2Protocol::SecurityAssociation &parameters, bool ike,
                                         bool pfs);
