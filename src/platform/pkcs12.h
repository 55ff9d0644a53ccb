#pragma once

#include <QByteArray>
#include <QString>

// Whether PKCS#12 data opens with a passphrase and holds at least a key, a certificate or a chain
// certificate. Files written with the older ciphers (RC2, 3DES) open too: the legacy provider is
// loaded beside the default one on first use. Any thread.
[[nodiscard]] bool pkcs12Opens(const QByteArray &data, const QString &passphrase);
