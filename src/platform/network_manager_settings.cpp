/*
 * Turns an IKEv2Protocol into the text maps the strongSwan plugin reads, or into a message saying
 * why it cannot. Small helpers name the cipher, hash and group, and strongSwanProposal joins those
 * names into one proposal for IKE and one for ESP. networkManagerVpnSettings writes the keys
 * common to all methods first, then those of the chosen authentication method. The password goes
 * to `secrets`; certificates and keys are passed in `data` as file paths.
 */
#include "platform/network_manager_settings.h"

namespace {

using E = IKEv2Protocol::Encryption;
using I = IKEv2Protocol::Integrity;

QString encryptionName(E encryption) {
    switch (encryption) {
    case E::aes128:
        return QStringLiteral("aes128");
    case E::aes256:
        return QStringLiteral("aes256");
    case E::aes128gcm:
        return QStringLiteral("aes128gcm16");
    case E::aes256gcm:
        return QStringLiteral("aes256gcm16");
    case E::chacha20poly1305:
        return QStringLiteral("chacha20poly1305");
    }
    // The switch has no default case, so a compiler that checks for it can report an enumerator
    // added later; this line serves only a value outside the enum.
    return QStringLiteral("aes256gcm16");
}

// Must list every AEAD cipher of the enum: one left out would get a separate integrity algorithm
// in its proposal.
bool isAead(E encryption) {
    return encryption == E::aes128gcm || encryption == E::aes256gcm || encryption == E::chacha20poly1305;
}

QString integrityName(I integrity) {
    switch (integrity) {
    case I::sha256:
        return QStringLiteral("sha256");
    case I::sha384:
        return QStringLiteral("sha384");
    case I::sha512:
        return QStringLiteral("sha512");
    }
    return QStringLiteral("sha384");
}

QString groupName(int group) {
    switch (group) {
    case 14:
        return QStringLiteral("modp2048");
    case 15:
        return QStringLiteral("modp3072");
    case 16:
        return QStringLiteral("modp4096");
    case 19:
        return QStringLiteral("ecp256");
    case 21:
        return QStringLiteral("ecp521");
    case 31:
        return QStringLiteral("curve25519");
    // Group 20, the default of SecurityAssociation, gets its name here, together with any number
    // not listed above.
    default:
        return QStringLiteral("ecp384");
    }
}

} // namespace

// With aes256gcm and group 20 a child gives "aes256gcm16-ecp384" with forward secrecy and
// "aes256gcm16" without it; with aes256 and sha256 the hash stays, as in "aes256-sha256-ecp384".
QString strongSwanProposal(const IKEv2Protocol::SecurityAssociation &parameters, bool ike, bool pfs) {
    QStringList parts{encryptionName(parameters.encryption)};
    // An AEAD cipher protects integrity itself: IKE then names only its PRF, ESP nothing.
    if (isAead(parameters.encryption)) {
        if (ike) parts.append(QStringLiteral("prf") + integrityName(parameters.integrity));
    } else {
        parts.append(integrityName(parameters.integrity));
    }
    if (ike || pfs) parts.append(groupName(parameters.dhGroup));
    return parts.join(QLatin1Char('-'));
}

std::variant<NetworkManagerVpnSettings, QString> networkManagerVpnSettings(const IKEv2Protocol &protocol) {
    using Auth = IKEv2Protocol::AuthenticationMethod;
    NetworkManagerVpnSettings out;
    QMap<QString, QString> &data = out.data;
    data.insert(QStringLiteral("address"), protocol.serverAddress);
    if (!protocol.remoteIdentifier.isEmpty())
        data.insert(QStringLiteral("remote-identity"), protocol.remoteIdentifier);
    // An identifier that is set but empty counts as none, so the key is left out instead of being
    // written empty.
    if (protocol.localIdentifier && !protocol.localIdentifier->isEmpty())
        data.insert(QStringLiteral("local-identity"), *protocol.localIdentifier);
    if (!protocol.serverCAFile.isEmpty()) data.insert(QStringLiteral("certificate"), protocol.serverCAFile);
    // Without traffic selectors of its own the plug-in asks for everything: a split tunnel names them.
    if (!protocol.includedRoutes.isEmpty())
        data.insert(QStringLiteral("remote-ts"), protocol.includedRoutes.join(QLatin1Char(';')));
    data.insert(QStringLiteral("virtual"), QStringLiteral("yes"));
    data.insert(QStringLiteral("encap"), QStringLiteral("no"));
    data.insert(QStringLiteral("ipcomp"), QStringLiteral("no"));
    data.insert(QStringLiteral("proposal"), QStringLiteral("yes"));
    // The last argument has no effect for IKE, whose proposal carries its group either way.
    data.insert(QStringLiteral("ike"), strongSwanProposal(protocol.ike, true, true));
    data.insert(QStringLiteral("esp"), strongSwanProposal(protocol.child, false, protocol.enablePFS));

    // This mode returns before the password keys below, so a password in the configuration is
    // ignored and `secrets` stays empty.
    if (protocol.authenticationMethod == Auth::certificate) {
        if (protocol.identityCertificateFile.isEmpty() || protocol.identityKeyFile.isEmpty())
            return QStringLiteral("certificate mode without an identity");
        data.insert(QStringLiteral("method"), QStringLiteral("cert"));
        data.insert(QStringLiteral("cert-source"), QStringLiteral("file"));
        data.insert(QStringLiteral("usercert"), protocol.identityCertificateFile);
        data.insert(QStringLiteral("userkey"), protocol.identityKeyFile);
        return out;
    }
    if (protocol.authenticationMethod == Auth::sharedSecret) {
        // An empty password is refused here as well (0 is below 20), so for a shared secret the
        // branch without a password further down is never reached; only EAP gets there.
        if (protocol.password.size() < kStrongSwanMinimumPskLength)
            return QStringLiteral("the system IKEv2 client needs a pre-shared key of at least %1 characters")
                .arg(kStrongSwanMinimumPskLength);
        data.insert(QStringLiteral("method"), QStringLiteral("psk"));
    } else {
        // Every method other than certificate and shared secret ends here, `none` included;
        // useExtendedAuthentication is not consulted.
        data.insert(QStringLiteral("method"), QStringLiteral("eap"));
        data.insert(QStringLiteral("user"), protocol.username);
    }
    // Without a secret (the probe's configuration) the system asks for it whenever it connects.
    if (protocol.password.isEmpty()) {
        data.insert(QStringLiteral("password-flags"), QStringLiteral("2"));
        return out;
    }
    data.insert(QStringLiteral("password-flags"), QStringLiteral("0"));
    out.secrets.insert(QStringLiteral("password"), protocol.password);
    return out;
}
