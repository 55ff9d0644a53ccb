#include "platform/secret_store_linux.h"

#include <libsecret/secret.h>

#include <QStringDecoder>

#include <functional>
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

struct ObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
using ResultPtr = std::unique_ptr<GAsyncResult, ObjectUnref>;

QString errorText(const GError *error) {
    return error && error->message ? QString::fromUtf8(error->message) : QStringLiteral("unknown error");
}

QString timeoutText(std::chrono::milliseconds timeout) {
    return QStringLiteral("the keyring did not answer within %1 ms").arg(timeout.count());
}

// Where a call's result lands. Left behind on purpose when a call never ends, even cancelled: the
// operation may still hold it, and its context is never run again.
struct Pending {
    GAsyncResult *result = nullptr;
};

void onReady(GObject *, GAsyncResult *result, gpointer data) {
    static_cast<Pending *>(data)->result = G_ASYNC_RESULT(g_object_ref(result));
}

gboolean onTimeout(gpointer data) {
    *static_cast<bool *>(data) = true;
    return G_SOURCE_REMOVE;
}

// How long a cancelled call is given to come back before it is left behind.
constexpr guint kCancelGraceMs = 500;

using Start = std::function<void(GCancellable *, GAsyncReadyCallback, gpointer)>;

// Runs one asynchronous libsecret call in a main context of its own, as the library's blocking calls
// do, but cancels it once `timeout` has passed and gives up on it shortly after. Null when it timed out.
ResultPtr await(std::chrono::milliseconds timeout, const Start &start) {
    GMainContext *context = g_main_context_new();
    g_main_context_push_thread_default(context);
    GCancellable *cancellable = g_cancellable_new();
    auto *pending = new Pending;
    bool due = false;
    GSource *timer = g_timeout_source_new(guint(timeout.count()));
    g_source_set_callback(timer, onTimeout, &due, nullptr);
    g_source_attach(timer, context);
    start(cancellable, onReady, pending);
    GSource *grace = nullptr;
    bool graceOver = false;
    while (!pending->result && !graceOver) {
        g_main_context_iteration(context, TRUE);
        if (due && !grace) {
            g_cancellable_cancel(cancellable);
            grace = g_timeout_source_new(kCancelGraceMs);
            g_source_set_callback(grace, onTimeout, &graceOver, nullptr);
            g_source_attach(grace, context);
        }
    }
    for (GSource *source : {timer, grace}) {
        if (!source) continue;
        g_source_destroy(source);
        g_source_unref(source);
    }
    ResultPtr result(pending->result);
    if (result) delete pending;
    // What a cancelled call comes back with says only that it was cancelled.
    if (due) result.reset();
    g_object_unref(cancellable);
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
    return result;
}

// The two attributes of an item, as libsecret's calls take them. The hash table refers to the texts.
struct Attributes {
    Attributes(const QString &service, const QString &account)
        : serviceUtf8(service.toUtf8())
        , accountUtf8(account.toUtf8())
        , table(g_hash_table_new(g_str_hash, g_str_equal)) {
        g_hash_table_insert(table, const_cast<char *>("service"), serviceUtf8.data());
        g_hash_table_insert(table, const_cast<char *>("account"), accountUtf8.data());
    }
    ~Attributes() { g_hash_table_unref(table); }
    Attributes(const Attributes &) = delete;
    Attributes &operator=(const Attributes &) = delete;

    QByteArray serviceUtf8;
    QByteArray accountUtf8;
    GHashTable *table;
};

} // namespace

SecretLookup LinuxSecretStore::find(const QString &service, const QString &account) const {
    const Attributes attributes(service, account);
    const ResultPtr result =
        await(m_timeout, [&](GCancellable *cancel, GAsyncReadyCallback ready, gpointer data) {
            secret_password_lookupv(schema(), attributes.table, cancel, ready, data);
        });
    if (!result) return {std::nullopt, timeoutText(m_timeout)};
    GError *rawError = nullptr;
    gchar *found = secret_password_lookup_finish(result.get(), &rawError);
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
    const Attributes attributes(service, account);
    const QByteArray label = QStringLiteral("ZK4 Veyra: %1 (%2)").arg(service, account).toUtf8();
    QByteArray secretUtf8 = secret.toUtf8();
    // Stores over an item with the same attributes in one call, so the old password survives a failure.
    const ResultPtr result =
        await(m_timeout, [&](GCancellable *cancel, GAsyncReadyCallback ready, gpointer data) {
            secret_password_storev(schema(), attributes.table, SECRET_COLLECTION_DEFAULT, label.constData(),
                                   secretUtf8.constData(), cancel, ready, data);
        });
    secretUtf8.fill('\0');
    if (!result) return SecretStoreStatus::failed(timeoutText(m_timeout));
    GError *rawError = nullptr;
    const gboolean ok = secret_password_store_finish(result.get(), &rawError);
    const ErrorPtr error(rawError);
    if (error) return SecretStoreStatus::failed(errorText(error.get()));
    if (!ok) return SecretStoreStatus::failed(QStringLiteral("not stored"));
    return SecretStoreStatus::done();
}

SecretStoreStatus LinuxSecretStore::remove(const QString &service, const QString &account) {
    const Attributes attributes(service, account);
    const ResultPtr result =
        await(m_timeout, [&](GCancellable *cancel, GAsyncReadyCallback ready, gpointer data) {
            secret_password_clearv(schema(), attributes.table, cancel, ready, data);
        });
    if (!result) return SecretStoreStatus::failed(timeoutText(m_timeout));
    GError *rawError = nullptr;
    // FALSE without an error means there was nothing to remove.
    secret_password_clear_finish(result.get(), &rawError);
    const ErrorPtr error(rawError);
    if (error) return SecretStoreStatus::failed(errorText(error.get()));
    return SecretStoreStatus::done();
}
