/*
 * Checks a JSON scenario in full, then plays it step by step against the service double. After
 * start(), runCurrent() walks the steps until one has to pause, while respond(), installed as the
 * double's responder, matches incoming requests to expect steps. The two share m_current,
 * m_waiting and each step's met flag. A pause ends in advance(), reached from the wait timer or
 * from a zero-delay shot once the awaited request has come.
 */
#include "doubles/scenario_player.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QStringList>

#include <cmath>

namespace {

// A wait longer than a day is a typo in the file, not a plan.
constexpr double kLongestWaitMs = 24.0 * 60 * 60 * 1000;

QString quoted(const QString &key) {
    return QLatin1Char('"') + key + QLatin1Char('"');
}

// Returns a message for the first key outside the allowed list, or nullopt when all are known, so
// a set value means failure to the callers. A misspelt key is thus reported instead of silently
// ignored.
std::optional<QString> unknownKey(const QJsonObject &object, const QStringList &allowed) {
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (!allowed.contains(it.key())) return QStringLiteral("unknown key ") + quoted(it.key());
    }
    return std::nullopt;
}

} // namespace

ScenarioPlayer::ScenarioPlayer(ServiceDouble &service, QObject *parent)
    : QObject(parent)
    , m_service(service) {
    // advance() moves one step per call, so a repeating timer would skip steps after the first
    // timeout.
    m_waitTimer.setSingleShot(true);
    connect(&m_waitTimer, &QTimer::timeout, this, &ScenarioPlayer::advance);
}

ScenarioPlayer::~ScenarioPlayer() {
    // The responder captures this, so it has to be gone before the player is. A player never
    // started leaves the double's responder alone. The double must outlive a started player.
    if (m_started) m_service.setResponder({});
}

bool ScenarioPlayer::loadFile(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        m_error = path + QStringLiteral(": ") + file.errorString();
        return false;
    }
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        m_error = path + QStringLiteral(": not JSON at offset ") + QString::number(parseError.offset) +
                  QStringLiteral(": ") + parseError.errorString();
        return false;
    }
    if (!document.isObject()) {
        m_error = path + QStringLiteral(": the scenario must be a JSON object");
        return false;
    }
    if (!load(document.object())) {
        // load() leaves a bare message such as "steps[2]: a step must be an object"; the path is
        // put in front of it here.
        m_error = path + QStringLiteral(": ") + m_error;
        return false;
    }
    return true;
}

bool ScenarioPlayer::load(const QJsonObject &scenario) {
    if (const auto bad = unknownKey(
            scenario, {QStringLiteral("description"), QStringLiteral("defaults"), QStringLiteral("steps")})) {
        m_error = *bad;
        return false;
    }
    const QJsonValue defaults = scenario.value(QStringLiteral("defaults"));
    if (!defaults.isUndefined() && !defaults.isObject()) {
        m_error = QStringLiteral("\"defaults\" must be an object of method: result");
        return false;
    }
    const QJsonValue steps = scenario.value(QStringLiteral("steps"));
    if (!steps.isArray()) {
        m_error = QStringLiteral("\"steps\" must be a list");
        return false;
    }
    // Steps gather in a local list and the members are assigned after the last one parses, so a
    // bad steps[3] behind three good ones leaves the loaded scenario intact.
    QList<Step> parsed;
    const QJsonArray list = steps.toArray();
    for (qsizetype i = 0; i < list.size(); ++i) {
        Step step;
        if (const auto bad = parseStep(list.at(i), step)) {
            m_error = QStringLiteral("steps[%1]: ").arg(i) + *bad;
            return false;
        }
        parsed.append(step);
    }
    m_defaults = defaults.toObject();
    m_steps = parsed;
    m_error.clear();
    return true;
}

// Finds the one key that names the kind, then lets that kind's branch check its own keys and
// values. Returns nullopt on success. On failure the step may be partly filled, and load()
// discards it.
std::optional<QString> ScenarioPlayer::parseStep(const QJsonValue &value, Step &step) {
    if (!value.isObject()) return QStringLiteral("a step must be an object");
    const QJsonObject object = value.toObject();
    const QStringList kinds{QStringLiteral("expect"), QStringLiteral("event"), QStringLiteral("wait"),
                            QStringLiteral("drop"), QStringLiteral("default")};
    QStringList present;
    for (const auto &kind : kinds) {
        if (object.contains(kind)) present.append(kind);
    }
    if (present.size() != 1)
        return QStringLiteral(
            "a step needs exactly one of \"expect\", \"event\", \"wait\", \"drop\", \"default\"");
    const QString kind = present.constFirst();
    const QJsonValue head = object.value(kind);

    if (kind == QLatin1String("expect")) {
        if (const auto bad = unknownKey(object, {kind, QStringLiteral("result"), QStringLiteral("error")}))
            return bad;
        if (!head.isString() || head.toString().isEmpty())
            return QStringLiteral("\"expect\" needs a method name");
        if (object.contains(QStringLiteral("result")) && object.contains(QStringLiteral("error")))
            return QStringLiteral("\"expect\" takes \"result\" or \"error\", not both");
        step.kind = Step::Kind::expect;
        step.name = head.toString();
        if (object.contains(QStringLiteral("error"))) {
            const QJsonValue error = object.value(QStringLiteral("error"));
            if (!error.isObject()) return QStringLiteral("\"error\" must be an object (code, message, data)");
            step.reply = ScriptedReply::withErrorValue(error);
        } else {
            // A missing result becomes {}, while an explicit null is not undefined and is kept as
            // null.
            step.reply = ScriptedReply::withResult(object.value(QStringLiteral("result")).isUndefined()
                                                       ? QJsonValue(QJsonObject{})
                                                       : object.value(QStringLiteral("result")));
        }
        return std::nullopt;
    }
    if (kind == QLatin1String("event")) {
        if (const auto bad = unknownKey(object, {kind, QStringLiteral("params")})) return bad;
        if (!head.isString() || head.toString().isEmpty())
            return QStringLiteral("\"event\" needs an event name");
        const QJsonValue params = object.value(QStringLiteral("params"));
        if (!params.isUndefined() && !params.isObject())
            return QStringLiteral("\"params\" must be an object");
        step.kind = Step::Kind::event;
        step.name = head.toString();
        step.params = params.toObject();
        return std::nullopt;
    }
    if (kind == QLatin1String("wait")) {
        if (const auto bad = unknownKey(object, {kind})) return bad;
        const double ms = head.toDouble(-1);
        if (!head.isDouble() || !std::isfinite(ms) || ms < 0 || ms > kLongestWaitMs)
            return QStringLiteral("\"wait\" needs a number of milliseconds between 0 and a day");
        step.kind = Step::Kind::wait;
        // The upper bound of 86,400,000 ms fits an int, so the cast cannot overflow; a fraction is
        // cut, 2.7 becoming 2.
        step.waitMs = int(ms);
        return std::nullopt;
    }
    if (kind == QLatin1String("drop")) {
        if (const auto bad = unknownKey(object, {kind})) return bad;
        if (head != QJsonValue(true)) return QStringLiteral("\"drop\" must be true");
        step.kind = Step::Kind::drop;
        return std::nullopt;
    }
    if (const auto bad = unknownKey(object, {kind, QStringLiteral("result")})) return bad;
    if (!head.isString() || head.toString().isEmpty())
        return QStringLiteral("\"default\" needs a method name");
    // Unlike expect, nothing is filled in for a missing result: runCurrent() dereferences the
    // reply's result for this kind.
    if (!object.contains(QStringLiteral("result"))) return QStringLiteral("\"default\" needs a \"result\"");
    step.kind = Step::Kind::setDefault;
    step.name = head.toString();
    step.reply = ScriptedReply::withResult(object.value(QStringLiteral("result")));
    return std::nullopt;
}

// Rebuilds objects and arrays recursively on local copies, so the loaded scenario keeps its "$now"
// texts for the next use. Object keys and longer texts containing "$now" stay as they are.
QJsonValue ScenarioPlayer::stamped(const QJsonValue &value) const {
    if (value.isString() && value.toString() == QLatin1String("$now")) return m_anchor.toString(Qt::ISODate);
    if (value.isObject()) {
        QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it)
            it.value() = stamped(it.value());
        return object;
    }
    if (value.isArray()) {
        QJsonArray array = value.toArray();
        for (auto it = array.begin(); it != array.end(); ++it)
            *it = stamped(*it);
        return array;
    }
    return value;
}

void ScenarioPlayer::start() {
    // The anchor must be set before the defaults go out, since stamped() reads it.
    m_anchor = QDateTime::currentDateTimeUtc();
    for (auto it = m_defaults.begin(); it != m_defaults.end(); ++it)
        m_service.setReply(it.key(), ScriptedReply::withResult(stamped(it.value())));
    m_service.setResponder([this](const ReceivedRequest &request) { return respond(request); });
    // A flag left from an earlier run would let play pass an expect step without its request.
    for (auto &step : m_steps)
        step.met = false;
    m_started = true;
    m_waiting = false;
    m_current = 0;
    runCurrent();
}

std::optional<ScriptedReply> ScenarioPlayer::respond(const ReceivedRequest &request) {
    // Only the first expect step not yet met may take the request, even while steps before it play.
    qsizetype index = m_current;
    while (index < m_steps.size() && (m_steps.at(index).kind != Step::Kind::expect || m_steps.at(index).met))
        ++index;
    // With steps wait, expect A, expect B and the wait still running, a request for B stops at A
    // and gets nullopt, while one for A is taken early.
    if (index >= m_steps.size() || m_steps.at(index).name != request.method) return std::nullopt;
    Step &step = m_steps[index];
    step.met = true;
    step.metAt = QDateTime::currentDateTimeUtc();
    // For a step met ahead of play, nothing is advanced here; runCurrent() finds the met flag when
    // it gets there.
    if (index == m_current && m_waiting) {
        m_waiting = false;
        m_anchor = step.metAt;
        // The reply is written before the next steps run, so the events that follow it arrive after it.
        QTimer::singleShot(0, this, &ScenarioPlayer::advance);
    }
    return step.reply;
}

// Runs steps in a loop until an unmet expect or a wait returns with m_current still on it. Falling
// out of the loop emits finished(), at once for an empty list.
void ScenarioPlayer::runCurrent() {
    while (m_current < stepCount()) {
        const Step &step = m_steps.at(m_current);
        Q_EMIT stepStarted(m_current);
        switch (step.kind) {
        case Step::Kind::expect:
            if (!step.met) {
                m_waiting = true;
                return;
            }
            // The anchor moves as play passes the step, not when the early request came, so events
            // placed before it keep the older time.
            m_anchor = step.metAt;
            break;
        case Step::Kind::wait:
            // At speed 20 a wait of 1000 ms lasts 50 ms. Even a zero wait goes through the event
            // loop.
            m_waitTimer.start(int(std::lround(step.waitMs / m_speed)));
            return;
        case Step::Kind::event:
            m_service.pushEvent(step.name, stamped(step.params).toObject());
            break;
        case Step::Kind::drop:
            m_service.dropConnections();
            break;
        case Step::Kind::setDefault:
            m_service.setReply(step.name, ScriptedReply::withResult(stamped(*step.reply.result)));
            break;
        }
        ++m_current;
    }
    Q_EMIT finished();
}

// Leaves the step that paused play; calling it twice for one pause would skip a step.
void ScenarioPlayer::advance() {
    ++m_current;
    runCurrent();
}
