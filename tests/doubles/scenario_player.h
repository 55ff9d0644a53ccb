#pragma once

#include "doubles/service_double.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

// Plays a scenario on a ServiceDouble: a JSON object
//   {"defaults": {method: result, …}, "steps": [step, …]}
// where each step is one of
//   {"expect": method}                      wait for the next request of the method, answer {} …
//   {"expect": method, "result": value}     … or this result …
//   {"expect": method, "error": {…}}        … or this "error" value (usually code, message, data)
//   {"event": name, "params": {…}}          push an event ("params" optional)
//   {"wait": ms}                            pause
//   {"drop": true}                          close the client's connection(s)
//   {"default": method, "result": value}    from now on answer unexpected requests of the method so
//                                           (the current "status" snapshot, for instance)
// "defaults" become the double's set replies when play starts.
//
// The expect steps are met in order: a request is taken by the first expect step not yet met, from the
// step in progress on, when it names that step's method, and is answered at once with that step's reply,
// even while earlier steps (events, waits) are still playing; those go on in order and play then passes
// the met step without stopping. Every other request (another method, or one the next expect step does
// not want) is answered from the defaults. When the steps end the double keeps answering from the
// defaults.
//
// A text value that is exactly "$now" in the defaults, an event's params or a "default" result is
// replaced, when it is sent out, by the time (UTC, ISO-8601, whole seconds) at which the request of the
// latest expect step that play has passed arrived (before any: when play started), so a session's
// "since" matches the connect that began it in every snapshot that carries it.
class ScenarioPlayer : public QObject {
    Q_OBJECT
public:
    explicit ScenarioPlayer(ServiceDouble &service, QObject *parent = nullptr);
    ~ScenarioPlayer() override;

    // Checks the whole scenario before anything plays. On a malformed one returns false and leaves the
    // player as it was; errorString() then names the step ("steps[2]: …") or the top-level key.
    [[nodiscard]] bool load(const QJsonObject &scenario);
    [[nodiscard]] bool loadFile(const QString &path);
    [[nodiscard]] QString errorString() const { return m_error; }

    // Waits are divided by this factor (tests play a realistic scenario quickly). Default 1.
    void setSpeed(double factor) { m_speed = factor > 0 ? factor : 1.0; }

    // Installs the defaults and the responder, then plays from the first step.
    void start();

    [[nodiscard]] int stepCount() const { return int(m_steps.size()); }
    // Index of the step in progress; stepCount() once every step has run.
    [[nodiscard]] int currentStep() const { return m_current; }
    [[nodiscard]] bool isFinished() const { return m_started && m_current >= stepCount(); }

Q_SIGNALS:
    void stepStarted(int index);
    void finished();

private:
    struct Step {
        enum class Kind { expect, event, wait, drop, setDefault };
        Kind kind = Kind::expect;
        QString name; // method or event name
        QJsonObject params;
        ScriptedReply reply;
        int waitMs = 0;
        bool met = false; // an expect step's request came (and was answered with its reply)
        QDateTime metAt;
    };

    [[nodiscard]] static std::optional<QString> parseStep(const QJsonValue &value, Step &step);
    [[nodiscard]] QJsonValue stamped(const QJsonValue &value) const;
    std::optional<ScriptedReply> respond(const ReceivedRequest &request);
    void runCurrent();
    void advance();

    ServiceDouble &m_service;
    QJsonObject m_defaults;
    QList<Step> m_steps;
    QString m_error;
    double m_speed = 1.0;
    int m_current = 0;
    bool m_started = false;
    bool m_waiting = false; // the current step is an expect step whose request has not come yet
    QDateTime m_anchor;     // what "$now" stands for
    QTimer m_waitTimer;
};
