/*
 * Fills one table with pointers to the library-backed functions and hands out its address, so the
 * program can call them after resolving a single symbol.
 */
#include "system_libraries/system_libraries.h"

#include "platform/pam_password_check.h"
#include "platform/pkcs12.h"
#include "platform/secret_store_linux.h"
#include "platform/zip_archive.h"

#include <QtGlobal>

// C linkage keeps the symbol unmangled, so it must match kSystemLibrariesEntry exactly.
extern "C" Q_DECL_EXPORT const SystemLibraries *zk4SystemLibraries1() {
    // Entries are matched to fields by position; one missing at the end would compile as a null
    // pointer.
    static const SystemLibraries table{
        pkcs12Opens,
        writeZipArchive,
        checkPasswordWithPam,
        [](std::chrono::milliseconds timeout, const QString &service, const QString &account) {
            // A captureless lambda converts to a plain function pointer, which a member function
            // cannot.
            return LinuxSecretStore(timeout).find(service, account);
        },
        [](std::chrono::milliseconds timeout, const QString &service, const QString &account,
           const QString &secret) { return LinuxSecretStore(timeout).store(service, account, secret); },
        [](std::chrono::milliseconds timeout, const QString &service, const QString &account) {
            return LinuxSecretStore(timeout).remove(service, account);
        },
        detectDeviceKeyStore,
        rawSignatureFromDer,
        opensslErrors,
        pemBlocks,
        privateKeyFromPEM,
        certificateSubjectSummary,
        isCertificate,
        keyMatchesCertificate,
    };
    return &table;
}
