#include "platform/secret_store_linux.h"

#include <libsecret/secret.h>

#include <QStringDecoder>

#include <memory>

namespace {

// Our own schema: items made by this program are found by these two attributes alone, and
// SECRET_SCHEMA_NONE keeps the schema name among the attributes so no other program's item matches.
const SecretSchema *schema() {
    static const SecretSchema kSchema = {
        "com.zk4.veyra.Password",
        SECRET_SCHEMA_NONE,
        {
            {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
    };
    return &kSchema;
}

struct ErrorFree {
    void operator()(GError *error) const { g_error_free(error); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;

QString errorText(const GError *error) {
    return error && error->message ? QString::fromUtf8(error->message) : QStringLiteral("unknown error");
}

} // namespace

SecretLookup LinuxSecretStore::find(const QString &service, const QString &account) const {
    const QByteArray serviceUtf8 = service.toUtf8();
    const QByteArray accountUtf8 = account.toUtf8();
    GError *rawError = nullptr;
    gchar *found =
        secret_password_lookup_sync(schema(), nullptr, &rawError, "service", serviceUtf8.constData(),
                                    "account", accountUtf8.constData(), nullptr);
    const ErrorPtr error(rawError);
    if (error) return {std::nullopt, errorText(error.get())};
    if (!found) return {};
    // libsecret hands a password back as a NUL-terminated string whatever bytes were stored.
    const QByteArray bytes(found);
    secret_password_free(found);
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError()) return {std::nullopt, QStringLiteral("stored password is not UTF-8")};
    return {std::move(text), {}};
}

SecretStoreStatus LinuxSecretStore::store(const QString &service, const QString &account,
                                          const QString &secret) {
    const QByteArray serviceUtf8 = service.toUtf8();
    const QByteArray accountUtf8 = account.toUtf8();
    const QByteArray label = QStringLiteral("ZK4 Veyra: %1 (%2)").arg(service, account).toUtf8();
    QByteArray secretUtf8 = secret.toUtf8();
    GError *rawError = nullptr;
    // Stores over an item with the same attributes in one call, so the old password survives a failure.
    const gboolean ok = secret_password_store_sync(
        schema(), SECRET_COLLECTION_DEFAULT, label.constData(), secretUtf8.constData(), nullptr, &rawError,
        "service", serviceUtf8.constData(), "account", accountUtf8.constData(), nullptr);
    secretUtf8.fill('\0');
    const ErrorPtr error(rawError);
    if (error) return SecretStoreStatus::failed(errorText(error.get()));
    if (!ok) return SecretStoreStatus::failed(QStringLiteral("not stored"));
    return SecretStoreStatus::done();
}

SecretStoreStatus LinuxSecretStore::remove(const QString &service, const QString &account) {
    const QByteArray serviceUtf8 = service.toUtf8();
    const QByteArray accountUtf8 = account.toUtf8();
    GError *rawError = nullptr;
    // FALSE without an error means there was nothing to remove.
    secret_password_clear_sync(schema(), nullptr, &rawError, "service", serviceUtf8.constData(), "account",
                               accountUtf8.constData(), nullptr);
    const ErrorPtr error(rawError);
    if (error) return SecretStoreStatus::failed(errorText(error.get()));
    return SecretStoreStatus::done();
}
