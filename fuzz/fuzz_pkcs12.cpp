// Client-certificate files (PKCS#12) as a manual network's certificate, opened with a passphrase.

#include "fuzz_env.h"
#include "platform/pkcs12.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const QByteArray bytes = fuzzBytes(data, size);
    // The seeds' own passphrases (the test fixtures'), none, and one that is long and not ASCII.
    for (const QString &passphrase :
         {QStringLiteral("s3cret"), QStringLiteral("old-pass"), QString(), QString(300, QChar(0x00e9))})
        (void)pkcs12Opens(bytes, passphrase);
    return 0;
}
