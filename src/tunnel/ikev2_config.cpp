/*
 * Translates the JSON of a hand-off into the protocol object the system VPN client takes.
 * makeProtocol reads the keys through small typed readers, settles the server's address and
 * identity, picks one of three ways to authenticate, then runs applyProposal twice, for the IKE
 * association and for the child one. A value that cannot be accepted ends the work at once with an
 * IKEv2DriverError, and credentials are written only after these checks. The driver also calls
 * tunnelRoutes and errorDescription for its reports.
 */
#include "tunnel/ikev2_config.h"

#include "support/json_number.h"
#include "tunnel/vpn_credentials.h"

#include <QFile>
#include <QJsonArray>
#include <QSet>

namespace {

using SA = IKEv2Protocol::SecurityAssociation;

// A missing key reads as undefined, which is not a string, so it gives none. An empty string is
// passed on as a value; callers that cannot use one add nonEmpty.
std::optional<QString> text(const QJsonObject &object, const QString &key) {
    const QJsonValue value = object.value(key);
    return value.isString() ? std::optional(value.toString()) : std::nullopt;
}

std::optional<qint64> integer(const QJsonObject &object, const QString &key) {
    return jsonExactInt64(object.value(key));
}

bool nonEmpty(const std::optional<QString> &value) {
    return value && !value->isEmpty();
}

// A value that is no exact integer is read as 600 and so lands on medium, like a missing key. The
// bounds are inclusive: 60 gives high, 61 and 600 give medium, 601 gives low.
IKEv2Protocol::DeadPeerDetectionRate dpdRate(const QJsonValue &value) {
    using Rate = IKEv2Protocol::DeadPeerDetectionRate;
    if (value.isUndefined()) return Rate::medium;
    const qint64 seconds = jsonExactInt64(value).value_or(600);
    if (seconds <= 60) return Rate::high;
    if (seconds <= 600) return Rate::medium;
    return Rate::low;
}

} // namespace

QStringList tunnelRoutes(const IKEv2Config &config) {
    const QJsonValue fullTunnel = config.value(QStringLiteral("full_tunnel"));
    const QJsonValue routes = config.value(QStringLiteral("routes"));
    // Only a boolean true asks for the full tunnel here, but a missing or non-array "routes" gives
    // the same empty list.
    if ((fullTunnel.isBool() && fullTunnel.toBool()) || !routes.isArray()) return {};
    QStringList list;
    for (const QJsonValue &route : routes.toArray()) {
        // One entry that is not a string empties the whole list; it is not skipped.
        if (!route.isString()) return {};
        list.append(route.toString());
    }
    list.removeIf([](const QString &route) {
        return route.startsWith(QStringLiteral("0.0.0.0/0")) || route == QStringLiteral("::/0");
    });
    return list;
}

// None means success. The cipher is settled first, so a refusal returns before integrity and group
// are set. Names are compared exactly, case included: "AES-256-GCM" is refused where "aes-256-gcm"
// is accepted.
std::optional<IKEv2DriverError> applyProposal(SA &parameters, const std::optional<QString> &encryption,
                                              const std::optional<QString> &integrity,
                                              const std::optional<qint64> &group) {
    using E = IKEv2Protocol::Encryption;
    using I = IKEv2Protocol::Integrity;
    static const QHash<QString, E> ciphers{
        {QStringLiteral("aes-128-gcm"), E::aes128gcm},
        {QStringLiteral("aes-256-gcm"), E::aes256gcm},
        {QStringLiteral("aes-128-cbc"), E::aes128},
        {QStringLiteral("aes-256-cbc"), E::aes256},
        {QStringLiteral("chacha20-poly1305"), E::chacha20poly1305},
    };
    if (!encryption) {
        parameters.encryption = E::aes256gcm;
    } else if (const auto found = ciphers.constFind(*encryption); found != ciphers.cend()) {
        parameters.encryption = *found;
    } else {
        // A cipher the client does not know is not swapped for another one behind the service's back.
        return configurationError(QStringLiteral("encryption not supported: ") + *encryption);
    }
    // A missing name equals neither text, so it reaches the SHA-384 branch just like an unknown
    // one.
    if (integrity == QLatin1String("sha2-256"))
        parameters.integrity = I::sha256;
    else if (integrity == QLatin1String("sha2-512"))
        parameters.integrity = I::sha512;
    else
        parameters.integrity = I::sha384;
    static const QSet<qint64> groups{14, 15, 16, 19, 21, 31};
    // Group 14 is kept, while group 2 or no group becomes 20. A requested 20 also arrives through
    // the fallback, so the set need not list it.
    parameters.dhGroup = group && groups.contains(*group) ? int(*group) : 20;
    return std::nullopt;
}

QString errorDescription(const VpnError &error) {
    const QString where = error.domain + QLatin1Char(' ') + QString::number(error.code);
    if (error.description.isEmpty()) return where;
    return error.description + QStringLiteral(" (") + where + QLatin1Char(')');
}

DriverOutcome<IKEv2Protocol> makeProtocol(const IKEv2Config &config, const std::optional<QString> &address,
                                          VpnCredentials &credentials) {
    IKEv2Protocol protocol;
    const QString host = text(config, QStringLiteral("host")).value_or(QString());
    // Only a missing remote_id falls back to the host. One that is present but empty stays empty
    // and then needs a server CA to get past the identity check below.
    const QString remoteID = text(config, QStringLiteral("remote_id")).value_or(host);
    if (host.isEmpty()) return configurationError(QStringLiteral("server host missing"));
    // The resolved address changes only where the client dials. The identifier the server is
    // checked against still comes from the configuration, so an IP address does not take the place
    // of the name.
    protocol.serverAddress = address.value_or(host);
    protocol.remoteIdentifier = remoteID;
    protocol.includedRoutes = tunnelRoutes(config);

    // A CA the service names must be usable: dropping it silently would accept any server.
    std::optional<QByteArray> caCertificate;
    if (const std::optional<QString> caPem = text(config, QStringLiteral("server_ca_pem"))) {
        // Only the first CERTIFICATE block is used. Text without such a block yields no subject
        // and gets the same refusal as an unreadable certificate.
        const QList<QByteArray> blocks = pemBlocks(*caPem, QStringLiteral("CERTIFICATE"));
        const std::optional<QString> subject =
            blocks.isEmpty() ? std::nullopt : certificateSubjectSummary(blocks.first());
        if (!subject) return configurationError(QStringLiteral("server CA not readable"));
        protocol.serverCertificateIssuerCommonName = *subject;
        caCertificate = blocks.first();
    }
    // Without an identity and without a CA any certificate would do: no server check at all.
    if (remoteID.isEmpty() && !caCertificate)
        return configurationError(QStringLiteral("server identity missing: no remote_id and no server CA"));
    protocol.serverCertificateCommonName = remoteID;

    // Names the stored credentials: without a server_id the label is "zk4-ikev2-manual" and a
    // pre-shared key goes under the account "psk-manual".
    const QString serverID = text(config, QStringLiteral("server_id")).value_or(QStringLiteral("manual"));
    const QString auth = text(config, QStringLiteral("auth")).value_or(QStringLiteral("eap-mschapv2"));
    const std::optional<QString> localID = text(config, QStringLiteral("local_id"));
    const std::optional<QString> secret = text(config, QStringLiteral("secret"));
    const std::optional<QString> certPem = text(config, QStringLiteral("cert_pem"));
    const std::optional<QString> keyPem = text(config, QStringLiteral("key_pem"));
    enum class Mode { certificate, psk, eap };
    // EAP is the fallback as well as the default: a value of "auth" other than "cert" and "psk" is
    // handled as a user name with a password.
    Mode mode = Mode::eap;
    if (auth == QLatin1String("cert")) {
        mode = Mode::certificate;
        if (!nonEmpty(certPem) || !nonEmpty(keyPem))
            return configurationError(QStringLiteral("certificate mode without a certificate"));
        protocol.localIdentifier = localID;
        protocol.authenticationMethod = IKEv2Protocol::AuthenticationMethod::certificate;
    } else if (auth == QLatin1String("psk")) {
        mode = Mode::psk;
        if (!nonEmpty(secret)) return configurationError(QStringLiteral("pre-shared key missing"));
        protocol.localIdentifier = localID;
        protocol.authenticationMethod = IKEv2Protocol::AuthenticationMethod::sharedSecret;
    } else {
        const std::optional<QString> eapIdentity = text(config, QStringLiteral("eap_identity"));
        // With eap_identity "u1" and no local_id, both the user name and the local identifier are
        // "u1". With only local_id "d7", both are "d7". When both keys are set, each keeps its own
        // value.
        const QString user = nonEmpty(eapIdentity) ? *eapIdentity : localID.value_or(QString());
        if (!nonEmpty(secret)) return configurationError(QStringLiteral("EAP password missing"));
        protocol.localIdentifier = nonEmpty(localID) ? *localID : user;
        protocol.authenticationMethod = IKEv2Protocol::AuthenticationMethod::none;
        protocol.useExtendedAuthentication = true;
        protocol.username = user;
    }

    // A missing or non-object section becomes an empty object, so its proposal takes the defaults:
    // AES-256-GCM, SHA-384 and group 20.
    const QJsonObject ike = config.value(QStringLiteral("ike")).toObject();
    const QJsonObject esp = config.value(QStringLiteral("esp")).toObject();
    if (auto error =
            applyProposal(protocol.ike, text(ike, QStringLiteral("encryption")),
                          text(ike, QStringLiteral("integrity")), integer(ike, QStringLiteral("dh_group"))))
        return *error;
    // Without a group of its own the child association follows the IKE one: dh_group 19 under
    // "ike" alone gives 19 for both. An unsupported group under "esp" does not fall back to it but
    // becomes 20.
    const std::optional<qint64> childGroup = integer(esp, QStringLiteral("dh_group"));
    if (auto error = applyProposal(protocol.child, text(esp, QStringLiteral("encryption")),
                                   text(esp, QStringLiteral("integrity")),
                                   childGroup ? childGroup : integer(ike, QStringLiteral("dh_group"))))
        return *error;

    int minutes = 240;
    if (const std::optional<qint64> seconds = integer(config, QStringLiteral("rekey_seconds"))) {
        // A lifetime of zero, below zero or beyond a month is not a usable rekey interval.
        if (*seconds < 60 || *seconds > kMaxRekeySeconds)
            return configurationError(QStringLiteral("rekey_seconds out of range (60 s to 30 days)"));
        // The division drops the remainder: 3599 s gives 59 minutes. The bounds checked above keep
        // the result between 1 and 43200, so it is never zero and fits an int.
        minutes = int(*seconds / 60);
    }
    protocol.ike.lifetimeMinutes = minutes;
    protocol.child.lifetimeMinutes = minutes;

    const QJsonValue pfs = config.value(QStringLiteral("pfs"));
    // Perfect forward secrecy and MOBIKE both stay on unless the configuration holds a boolean
    // false; a text such as "false" changes neither.
    protocol.enablePFS = pfs.isBool() ? pfs.toBool() : true;
    const QJsonValue mobike = config.value(QStringLiteral("mobike"));
    protocol.disableMOBIKE = mobike.isBool() && !mobike.toBool();
    protocol.disableRedirect = true;
    protocol.deadPeerDetectionRate = dpdRate(config.value(QStringLiteral("dpd_seconds")));

    // Credentials last; the only one that can still be refused (the identity) is written last of all.
    const QString label = QStringLiteral("zk4-ikev2-") + serverID;
    if (caCertificate) {
        const DriverOutcome<QString> file =
            credentials.storeCertificate(*caCertificate, label + QStringLiteral("-ca"));
        if (const auto *error = std::get_if<IKEv2DriverError>(&file)) return *error;
        protocol.serverCAFile = std::get<QString>(file);
    }
    switch (mode) {
    case Mode::certificate: {
        const auto identity = credentials.importIdentity(*certPem, *keyPem, label);
        if (const auto *error = std::get_if<IKEv2DriverError>(&identity)) {
            // The identity is read only as it is imported: a refused one takes the CA file with it.
            if (!protocol.serverCAFile.isEmpty()) QFile::remove(protocol.serverCAFile);
            return *error;
        }
        protocol.identityCertificateFile = std::get<VpnCredentials::Identity>(identity).certificateFile;
        protocol.identityKeyFile = std::get<VpnCredentials::Identity>(identity).keyFile;
        break;
    }
    case Mode::psk:
    case Mode::eap: {
        // The prefix keeps a pre-shared key and an EAP password of the same server under different
        // accounts.
        const QString account =
            (mode == Mode::psk ? QStringLiteral("psk-") : QStringLiteral("eap-")) + serverID;
        const DriverOutcome<QString> stored = credentials.storePassword(*secret, account);
        if (const auto *error = std::get_if<IKEv2DriverError>(&stored)) return *error;
        protocol.password = *secret;
        protocol.passwordAccount = std::get<QString>(stored);
        break;
    }
    }
    return protocol;
}
