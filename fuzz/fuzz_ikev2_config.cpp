// The hand-off configuration of an "ikev2" event, through the reader that turns it into the system
// client's protocol configuration and writes its credentials.

#include "fuzz_env.h"
#include "tunnel/ikev2_config.h"
#include "tunnel/vpn_credentials.h"

#include <QDir>
#include <QFileInfo>

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzzEnv();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::optional<QJsonDocument> doc = fuzzJson(data, size);
    if (!doc || !doc->isObject()) return 0;
    const QString folder = fuzzEnv().home.path() + QStringLiteral("/ikev2");
    QDir(folder).removeRecursively();
    VpnCredentials credentials(folder);
    const IKEv2Config config = doc->object();
    const QJsonValue address = config.value(QStringLiteral("address"));
    const auto outcome = makeProtocol(
        config, address.isString() ? std::optional(address.toString()) : std::nullopt, credentials);
    if (const auto *error = std::get_if<IKEv2DriverError>(&outcome)) {
        FUZZ_CHECK(error->code == QLatin1String(kIKEv2FailedCode));
        // A refused configuration leaves nothing half-written behind.
        FUZZ_CHECK(QDir(folder).isEmpty());
        return 0;
    }
    const IKEv2Protocol &protocol = std::get<IKEv2Protocol>(outcome);
    FUZZ_CHECK(protocol.ike.lifetimeMinutes >= 1 && protocol.ike.lifetimeMinutes <= kMaxRekeySeconds / 60);
    // Every file the configuration names is the program's own, inside its folder.
    for (const QString &file :
         {protocol.serverCAFile, protocol.identityCertificateFile, protocol.identityKeyFile}) {
        if (file.isEmpty()) continue;
        FUZZ_CHECK(QFileInfo(file).absolutePath() == QFileInfo(folder).absoluteFilePath());
        FUZZ_CHECK(QFileInfo::exists(file));
    }
    return 0;
}
