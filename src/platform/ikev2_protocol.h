#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// The system IKEv2 client's protocol configuration: what one personal VPN connection dials and how it
// proves itself. Built by the tunnel from the service's hand-off configuration; each VPN manager turns
// it into its own settings. Secrets are held by value only until the manager has stored them.
struct IKEv2Protocol {
    enum class AuthenticationMethod { none = 0, certificate = 1, sharedSecret = 2 };
    enum class Encryption { aes128 = 3, aes256 = 4, aes128gcm = 5, aes256gcm = 6, chacha20poly1305 = 7 };
    enum class Integrity { sha256 = 3, sha384 = 4, sha512 = 5 };
    enum class DeadPeerDetectionRate { none = 0, low = 1, medium = 2, high = 3 };

    struct SecurityAssociation {
        Encryption encryption = Encryption::aes256gcm;
        Integrity integrity = Integrity::sha384;
        int dhGroup = 20; // IANA number
        int lifetimeMinutes = 240;
        bool operator==(const SecurityAssociation &) const = default;
    };

    QString serverAddress;
    QString remoteIdentifier;
    // The networks sent through the tunnel (CIDR texts); empty: all traffic.
    QStringList includedRoutes;
    std::optional<QString> localIdentifier; // none: the client's address stands for it
    // The server certificate must be issued by this CA (a PEM file of the program's) and name
    // `serverCertificateCommonName`; without a CA file the system's trusted roots decide.
    QString serverCertificateIssuerCommonName;
    QString serverCAFile;
    QString serverCertificateCommonName;

    AuthenticationMethod authenticationMethod = AuthenticationMethod::none;
    bool useExtendedAuthentication = false; // EAP with user name and password
    QString username;
    // Certificate mode: the client certificate and its private key, PEM files of the program's (0600).
    QString identityCertificateFile;
    QString identityKeyFile;
    // Pre-shared-key and EAP modes: the secret and the name it is stored under.
    QString password;
    QString passwordAccount;

    SecurityAssociation ike;
    SecurityAssociation child;
    bool enablePFS = true;
    bool disableMOBIKE = false;
    bool disableRedirect = false;
    DeadPeerDetectionRate deadPeerDetectionRate = DeadPeerDetectionRate::medium;

    bool operator==(const IKEv2Protocol &) const = default;
};
