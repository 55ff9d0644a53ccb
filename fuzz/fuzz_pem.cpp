// PEM text as the hand-off's certificates and keys bring it: its blocks, the private key re-encoded for
// the system VPN agent, certificate subjects, and the identity written as the program's own files.

#include "fuzz_env.h"
#include "tunnel/vpn_credentials.h"

#include <QDir>
#include <QFileInfo>

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzzEnv();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const QString text = QString::fromUtf8(fuzzBytes(data, size));
    for (const QString &label : {QStringLiteral("CERTIFICATE"), QStringLiteral("PRIVATE KEY")})
        for (const QByteArray &block : pemBlocks(text, label))
            (void)certificateSubjectSummary(block);
    (void)certificateSubjectSummary(fuzzBytes(data, size));

    const auto key = privateKeyFromPEM(text);
    if (const auto *made = std::get_if<VpnPrivateKey>(&key)) {
        FUZZ_CHECK(made->type == QLatin1String("EC") || made->type == QLatin1String("RSA"));
        // What it re-encodes reads back as the same key.
        const auto again = privateKeyFromPEM(QString::fromLatin1(made->pkcs8Pem));
        FUZZ_CHECK(std::holds_alternative<VpnPrivateKey>(again));
        FUZZ_CHECK(std::get<VpnPrivateKey>(again).pkcs8Pem == made->pkcs8Pem);
    }

    const QString folder = fuzzEnv().home.path() + QStringLiteral("/ikev2");
    QDir(folder).removeRecursively();
    VpnCredentials credentials(folder);
    // The text as both halves of an identity, under a label taken from it: whatever the label, the
    // files stay inside the folder.
    const QString label = text.left(40);
    (void)credentials.importIdentity(text, text, label);
    FUZZ_CHECK(QFileInfo(credentials.fileFor(label, QStringLiteral(".pem"))).absolutePath() ==
               QFileInfo(folder).absoluteFilePath());
    return 0;
}
