#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

// The program's options, read the way the launch sequence reads them: an option's value is the argument
// right after it, only the first occurrence of an option counts, and an option given as the last
// argument has no value. Nothing is rejected: unknown arguments are kept (they appear in the start line)
// and ignored.
class CommandLine {
public:
    // The arguments after the program path.
    explicit CommandLine(QStringList arguments);

    [[nodiscard]] const QStringList &arguments() const { return m_arguments; }
    [[nodiscard]] bool has(const QString &option) const;
    // The argument after the first occurrence; none when the option is absent or comes last.
    [[nodiscard]] std::optional<QString> value(const QString &option) const;

    // The modes, as the launch sequence tells them apart.
    [[nodiscard]] bool probeVpn() const { return has(QStringLiteral("--probe-vpn")); }
    [[nodiscard]] std::optional<QString> screenshotPath() const {
        return value(QStringLiteral("--screenshot"));
    }
    [[nodiscard]] std::optional<QString> statusFixture() const { return value(QStringLiteral("--status")); }
    [[nodiscard]] bool noService() const { return has(QStringLiteral("--no-service")); }
    [[nodiscard]] bool show() const { return has(QStringLiteral("--show")); }
    // The first argument that names a network file ("….zk4vpn", not an option's value); none without.
    [[nodiscard]] std::optional<QString> networkFile() const;
    // The first argument that is a zk4vpn: link (the desktop's handler passes it as %u) or an invitation
    // web link.
    [[nodiscard]] std::optional<QString> link() const;
    // The arguments as the log may show them: every link as linkForLog gives it, every other argument with
    // its sign-in secrets redacted, joined by single spaces.
    [[nodiscard]] QString forLog() const;
    // Runs on its own (a picture, a probe or a fixture): takes no part in the one-running-instance rule.
    [[nodiscard]] bool standalone() const { return probeVpn() || screenshotPath() || statusFixture(); }

private:
    QStringList m_arguments;
};

// A link as the log may show it: what it is, never what it carries ("zk4vpn://login token=present
// stepup_tx=present", "zk4vpn://enroll (812 chars)", "invitation link (https, 64 chars)"). Sign-in
// tokens and enrolment secrets travel in links, and the log goes into the diagnostics.
[[nodiscard]] QString linkForLog(const QString &link);

// What a zk4vpn://login link carries: the first "token", "end" and "stepup_tx" items (a step-up grant
// only when it is one).
struct LoginLink {
    QString token;
    QString end;
    std::optional<QString> stepupTx;
};
[[nodiscard]] LoginLink parseLoginLink(const QUrl &url);

// The screenshot height override ZK4_SHOT_HEIGHT: a text that reads in full as a decimal number, without
// blanks around it, rounded to whole pixels. None for anything else, and for a height of no pixels (a
// picture without rows cannot be written).
[[nodiscard]] std::optional<int> shotHeightOverride(const QString &value);
