/*
 * Runs one PAM transaction: start, authenticate, check the account, end. A step runs only if the
 * one before it succeeded, but pam_end runs whenever a handle exists. `converse` is PAM's callback
 * and reads the password from the Conversation on the caller's stack, which must therefore outlive
 * the handle.
 */
#include "platform/pam_password_check.h"

#include <security/pam_appl.h>

#include <cstdlib>
#include <cstring>

namespace {

struct Conversation {
    QByteArray password;
};

// Answers PAM's hidden prompt with the password; shows nothing and answers nothing else.
int converse(int count, const pam_message **messages, pam_response **responses, void *data) {
    if (count <= 0 || count > PAM_MAX_NUM_MSG) return PAM_CONV_ERR;
    // Zeroed, so a message that is skipped keeps a null reply, which the clean-up below can pass
    // to free. PAM releases the replies with free, hence calloc and strdup.
    auto *replies = static_cast<pam_response *>(std::calloc(size_t(count), sizeof(pam_response)));
    if (!replies) return PAM_BUF_ERR;
    const auto *conversation = static_cast<const Conversation *>(data);
    for (int i = 0; i < count; ++i) {
        if (messages[i]->msg_style != PAM_PROMPT_ECHO_OFF) continue;
        replies[i].resp = strdup(conversation->password.constData());
        if (!replies[i].resp) {
            for (int j = 0; j < i; ++j)
                std::free(replies[j].resp);
            std::free(replies);
            return PAM_BUF_ERR;
        }
    }
    *responses = replies;
    return PAM_SUCCESS;
}

} // namespace

VerifyResult checkPasswordWithPam(const QString &service, const QString &user, QString password) {
    Conversation conversation{password.toUtf8()};
    password.fill(QLatin1Char('\0'));
    const pam_conv conv{converse, &conversation};
    pam_handle_t *handle = nullptr;
    int status = pam_start(service.toUtf8().constData(), user.toUtf8().constData(), &conv, &handle);
    if (status == PAM_SUCCESS) status = pam_authenticate(handle, PAM_SILENT);
    // A correct password is not enough: an expired account is turned down here.
    if (status == PAM_SUCCESS) status = pam_acct_mgmt(handle, PAM_SILENT);
    // The text is copied before pam_end, after which the handle is no longer valid.
    const QString why =
        handle ? QString::fromLocal8Bit(pam_strerror(handle, status)) : QStringLiteral("PAM did not start");
    if (handle) pam_end(handle, status);
    conversation.password.fill('\0');
    if (status == PAM_SUCCESS) return VerifyResult::success();
    return VerifyResult::failed(VerifyError::authenticationFailed, why);
}
