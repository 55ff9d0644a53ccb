#include "support/ui_settings.h"

#include "support/atomic_file.h"
#include "support/clock.h"
#include "support/json_number.h"
#include "support/private_files.h"
#include "support/ui_log.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <atomic>

#include <stdio.h>
#include <variant>

namespace {

const QString kLanguage = QStringLiteral("language");
const QString kTheme = QStringLiteral("theme");
const QString kAutostart = QStringLiteral("autostart");
const QString kNotifications = QStringLiteral("notifications");
const QString kWindowX = QStringLiteral("window_x");
const QString kWindowY = QStringLiteral("window_y");
const QString kApprovalKeys = QStringLiteral("approval_keys");
const QString kUnconfirmedApprovalKeys = QStringLiteral("approval_keys_unconfirmed");
const QString kRecentRequests = QStringLiteral("recent_requests");
const QString kSessionTotals = QStringLiteral("session_totals");

// A real ui.json is a few KiB; one far larger is not ours to load and rewrite whole on every save.
constexpr qint64 kMaxFileBytes = 4 * 1024 * 1024;

// Whether the file as last loaded did not decode: the next save first moves it aside, so the approval
// keys, recent requests and session totals it may still hold are not overwritten by the defaults.
std::atomic<bool> g_unreadableFileInPlace{false};
// Unlike the above, not cleared by the save that moves the file aside: what the defaults lack was not
// known to be absent.
std::atomic<bool> g_defaultsForUnreadable{false};

// Why the file did not decode, in the words that go into the log line.
struct DecodeError {
    QString description;
};

QString quoted(const QString &key) {
    return QLatin1Char('"') + key + QLatin1Char('"');
}

DecodeError wrongType(const QString &key, const char *expected) {
    return {quoted(key) + QStringLiteral(" is not ") + QLatin1String(expected)};
}

// An optional key reads as absent when it is missing or null; any other value must have the right type.
bool isAbsent(const QJsonValue &value) {
    return value.isUndefined() || value.isNull();
}

std::optional<DecodeError> readText(const QJsonObject &object, const QString &key,
                                    std::optional<QString> &out) {
    const QJsonValue value = object.value(key);
    if (isAbsent(value)) return std::nullopt;
    if (!value.isString()) return wrongType(key, "a text");
    out = value.toString();
    return std::nullopt;
}

std::optional<DecodeError> readBool(const QJsonObject &object, const QString &key, std::optional<bool> &out) {
    const QJsonValue value = object.value(key);
    if (isAbsent(value)) return std::nullopt;
    if (!value.isBool()) return wrongType(key, "a Bool");
    out = value.toBool();
    return std::nullopt;
}

std::optional<DecodeError> readInt64(const QJsonObject &object, const QString &key,
                                     std::optional<qint64> &out) {
    const QJsonValue value = object.value(key);
    if (isAbsent(value)) return std::nullopt;
    const auto number = jsonExactInt64(value);
    if (!number) return wrongType(key, "a 64-bit integer");
    out = *number;
    return std::nullopt;
}

std::optional<DecodeError> readTextMap(const QJsonObject &object, const QString &name,
                                       std::optional<QMap<QString, QString>> &out) {
    const QJsonValue value = object.value(name);
    if (isAbsent(value)) return std::nullopt;
    if (!value.isObject()) return wrongType(name, "a map of texts");
    QMap<QString, QString> keys;
    const QJsonObject map = value.toObject();
    for (auto it = map.begin(); it != map.end(); ++it) {
        if (!it.value().isString())
            return DecodeError{quoted(name) + QStringLiteral(" holds a value that is not a text")};
        keys.insert(it.key(), it.value().toString());
    }
    out = keys;
    return std::nullopt;
}

QJsonObject textMap(const QMap<QString, QString> &map) {
    QJsonObject object;
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        object.insert(it.key(), it.value());
    return object;
}

std::optional<DecodeError> readSessionTotals(const QJsonObject &object,
                                             std::optional<SessionTotalsMap> &out) {
    const QJsonValue value = object.value(kSessionTotals);
    if (isAbsent(value)) return std::nullopt;
    if (!value.isObject()) return wrongType(kSessionTotals, "a map of integer lists");
    const DecodeError notAList{quoted(kSessionTotals) + QStringLiteral(" holds a value that is not a list of "
                                                                       "64-bit integers")};
    SessionTotalsMap totals;
    const QJsonObject map = value.toObject();
    for (auto it = map.begin(); it != map.end(); ++it) {
        if (!it.value().isArray()) return notAList;
        QList<qint64> numbers;
        for (const QJsonValue element : it.value().toArray()) {
            const auto number = jsonExactInt64(element);
            if (!number) return notAList;
            numbers.append(*number);
        }
        // Every writer stores exactly received and sent; a list of another length is of no use to any
        // reader, so it is dropped rather than costing the whole file.
        if (numbers.size() == 2) totals.insert(it.key(), {numbers[0], numbers[1]});
    }
    out = totals;
    return std::nullopt;
}

std::variant<UiSettings, DecodeError> decode(const QByteArray &data) {
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(data, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return DecodeError{parseError.errorString() + QStringLiteral(" at offset ") +
                           QString::number(parseError.offset)};
    if (!document.isObject()) return DecodeError{QStringLiteral("the file does not hold an object")};
    const QJsonObject object = document.object();

    UiSettings settings;
    const QJsonValue theme = object.value(kTheme);
    if (theme.isUndefined()) return DecodeError{quoted(kTheme) + QStringLiteral(" is missing")};
    if (!theme.isString()) return wrongType(kTheme, "a text");
    settings.theme = theme.toString();

    const QJsonValue notifications = object.value(kNotifications);
    if (notifications.isUndefined())
        return DecodeError{quoted(kNotifications) + QStringLiteral(" is missing")};
    if (!notifications.isBool()) return wrongType(kNotifications, "a Bool");
    settings.notifications = notifications.toBool();

    for (const auto &error :
         {readText(object, kLanguage, settings.language), readInt64(object, kWindowX, settings.windowX),
          readInt64(object, kWindowY, settings.windowY), readBool(object, kAutostart, settings.autostart),
          readTextMap(object, kApprovalKeys, settings.approvalKeys),
          readTextMap(object, kUnconfirmedApprovalKeys, settings.unconfirmedApprovalKeys),
          readText(object, kRecentRequests, settings.recentRequests),
          readSessionTotals(object, settings.sessionTotals)}) {
        if (error) return *error;
    }
    return settings;
}

QByteArray encode(const UiSettings &settings) {
    QJsonObject object;
    object.insert(kTheme, settings.theme);
    object.insert(kNotifications, settings.notifications);
    if (settings.language) object.insert(kLanguage, *settings.language);
    if (settings.windowX) object.insert(kWindowX, *settings.windowX);
    if (settings.windowY) object.insert(kWindowY, *settings.windowY);
    if (settings.autostart) object.insert(kAutostart, *settings.autostart);
    if (settings.approvalKeys) object.insert(kApprovalKeys, textMap(*settings.approvalKeys));
    if (settings.unconfirmedApprovalKeys)
        object.insert(kUnconfirmedApprovalKeys, textMap(*settings.unconfirmedApprovalKeys));
    if (settings.recentRequests) object.insert(kRecentRequests, *settings.recentRequests);
    if (settings.sessionTotals) {
        QJsonObject totals;
        for (auto it = settings.sessionTotals->cbegin(); it != settings.sessionTotals->cend(); ++it)
            totals.insert(it.key(), QJsonArray{it.value().first, it.value().second});
        object.insert(kSessionTotals, totals);
    }
    // QJsonObject keeps its keys sorted, and the indented form puts one member on each line.
    return QJsonDocument(object).toJson(QJsonDocument::Indented);
}

// The file's contents decoded; a file that is there but cannot be read (no permission, a folder, too
// large) fails like one that does not decode, so it too is kept aside rather than overwritten.
std::variant<UiSettings, DecodeError> readFile() {
    const DecodeError tooLarge{QStringLiteral("the file is larger than %1 bytes").arg(kMaxFileBytes)};
    // A link is not followed: another local user could have pointed it anywhere.
    auto opened = openRegularFile(uiSettingsURL());
    if (const QString *why = std::get_if<QString>(&opened)) return DecodeError{*why};
    QFile &file = *std::get<std::unique_ptr<QFile>>(opened);
    if (file.size() > kMaxFileBytes) return tooLarge;
    // Read one byte past the limit: a file that grows while it is read is caught too.
    const QByteArray data = file.read(kMaxFileBytes + 1);
    if (file.error() != QFileDevice::NoError) return DecodeError{file.errorString()};
    if (data.size() > kMaxFileBytes) return tooLarge;
    return decode(data);
}

// Renames the undecodable ui.json to a name of its own. False when it is still in the way.
bool moveUnreadableFileAside() {
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    const QString base = uiSettingsURL() + QStringLiteral(".unreadable-") + stamp;
    QString target = base;
    for (int n = 2; QFileInfo::exists(target); ++n)
        target = base + QLatin1Char('-') + QString::number(n);
    // rename(2) itself: QFile::rename refuses a link whose target is gone, and this moves the link.
    if (::rename(QFile::encodeName(uiSettingsURL()).constData(), QFile::encodeName(target).constData()) !=
        0) {
        uiLog(QStringLiteral("settings"),
              QStringLiteral("ui.json write failed: the unreadable ui.json could not be moved aside"));
        return false;
    }
    uiLog(QStringLiteral("settings"),
          QStringLiteral("ui.json unreadable, kept as ") + QFileInfo(target).fileName());
    return true;
}

} // namespace

UiSettings &UiSettings::shared() {
    static UiSettings settings = loadUiSettings();
    return settings;
}

QString uiSettingsURL() {
    static const QString file = appSupportDirectory() + QStringLiteral("/ui.json");
    return file;
}

UiSettings loadUiSettings() {
    g_unreadableFileInPlace = false;
    g_defaultsForUnreadable = false;
    const QFileInfo info(uiSettingsURL());
    if (!info.exists() && !info.isSymLink()) return {};
    const auto decoded = readFile();
    if (const auto *error = std::get_if<DecodeError>(&decoded)) {
        uiLog(QStringLiteral("settings"),
              QStringLiteral("ui.json unreadable, defaults used: ") + error->description);
        g_unreadableFileInPlace = true;
        g_defaultsForUnreadable = true;
        return {};
    }
    return std::get<UiSettings>(decoded);
}

bool uiSettingsAreDefaultsForAnUnreadableFile() {
    return g_defaultsForUnreadable;
}

namespace {

// The state of the held-back save: whether a change waits, when ui.json was last written (monotonic),
// and the timer that writes it.
struct HeldBackSave {
    bool waiting = false;
    std::optional<MonotonicTime> lastWrite;
    QPointer<QTimer> timer;
};

HeldBackSave &heldBack() {
    static HeldBackSave state;
    return state;
}

// How long a held-back change must still wait: none when ui.json was last written a minute ago or more.
qint64 heldBackWaitMs() {
    const HeldBackSave &state = heldBack();
    const qint64 interval = std::chrono::milliseconds(kHeldBackSaveInterval).count();
    if (!state.lastWrite) return 0;
    // Never longer than the interval, whatever the reading: a clock put in place since (in tests) may
    // count from another origin.
    return std::clamp<qint64>(interval - state.lastWrite->msecsTo(Clock::current().monotonic()), 0, interval);
}

} // namespace

void saveUiSettings() {
    // This write carries whatever was held back; a failed one is not tried again sooner than a
    // successful one would be.
    HeldBackSave &held = heldBack();
    held.waiting = false;
    held.lastWrite = Clock::current().monotonic();
    if (held.timer) held.timer->stop();

    const auto fail = [](const QString &description) {
        uiLog(QStringLiteral("settings"), QStringLiteral("ui.json write failed: ") + description);
    };
    if (!makePrivateFolder(appSupportDirectory())) {
        fail(QStringLiteral("cannot create the folder ") + appSupportDirectory());
        return;
    }
    if (g_unreadableFileInPlace &&
        (QFileInfo::exists(uiSettingsURL()) || QFileInfo(uiSettingsURL()).isSymLink())) {
        if (!moveUnreadableFileAside()) return;
    }
    g_unreadableFileInPlace = false;

    if (const std::optional<QString> error =
            writeFileAtomically(uiSettingsURL(), encode(UiSettings::shared())))
        fail(*error);
}

void trimSessionTotals(SessionTotalsMap &totals) {
    // QMap orders its keys as plain text, ascending: the first ones are the oldest sessions.
    while (totals.size() > kMaxSessionTotals)
        totals.erase(totals.begin());
}

namespace {

void startHeldBackTimer(qint64 ms) {
    HeldBackSave &state = heldBack();
    if (!QCoreApplication::instance()) return;
    if (!state.timer) {
        state.timer = new QTimer(QCoreApplication::instance());
        state.timer->setSingleShot(true);
        QObject::connect(state.timer, &QTimer::timeout, [] { writeHeldBackUiSettings(); });
    }
    state.timer->start(int(ms));
}

} // namespace

void saveUiSettingsLater() {
    HeldBackSave &state = heldBack();
    if (!QCoreApplication::instance()) {
        saveUiSettings();
        return;
    }
    if (state.waiting && state.timer && state.timer->isActive()) return;
    state.waiting = true;
    startHeldBackTimer(heldBackWaitMs());
}

bool uiSettingsHeldBack() {
    return heldBack().waiting;
}

void writeHeldBackUiSettings() {
    HeldBackSave &state = heldBack();
    if (!state.waiting) return;
    if (const qint64 wait = heldBackWaitMs(); wait > 0) {
        startHeldBackTimer(wait);
        return;
    }
    saveUiSettings();
}

void flushUiSettings() {
    if (heldBack().waiting) saveUiSettings();
}
