// Enrolment input as it reaches the program (typed or pasted text, a clipboard's addresses, an
// exported network file, an invitation web link) through the rules that recognise it and the model's
// enrolment road. The first line is the input; every further line is a reply the service gives, in
// order, to the requests that road sends (enroll.start, networks.parse_manual, enroll.confirm, …).

#include "fuzz_model.h"
#include "model/invite_link.h"
#include "service/rpc_message.h"

#include <QUrl>

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzzModelInit();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const QByteArray bytes = fuzzBytes(data, size);
    const qsizetype end = bytes.indexOf('\n');
    const QString input = QString::fromUtf8(end < 0 ? bytes : bytes.left(end));

    FuzzModel rig;
    if (end >= 0) {
        for (const QByteArray &line : bytes.mid(end + 1).split('\n'))
            if (const std::optional<QJsonObject> message = rpcMessage(line))
                rig.replies.append(rpcReplyOutcome(*message));
    }

    const QUrl url(input);
    if (isInviteLink(url)) FUZZ_CHECK(canonicalInviteLink(url).startsWith(inviteLinkPrefix()));
    (void)looksLikeEnrolment(input);
    (void)usedEnrolLinkTarget(input, {{input.trimmed(), QStringLiteral("prof-aaaa-1111")}});

    // The same text as an exported network file, and the clipboard holding it both ways.
    const QString file = fuzzEnv().home.path() + QStringLiteral("/network.zk4vpn");
    {
        QFile out(file);
        FUZZ_CHECK(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(end < 0 ? bytes : bytes.left(end));
    }
    (void)enrollLinkFromPasteboard({input, {url, QUrl::fromLocalFile(file)}});
    rig.model.readPasteboard = [&] { return Pasteboard{input, {url}}; };

    rig.model.serviceConnectionChanged(true);
    fuzzSettle();
    if (!rig.model.openInvitationLink(url)) rig.model.openEnroll(input);
    rig.model.continueEnroll();
    fuzzSettle();
    rig.model.confirmEnrollClicked();
    fuzzSettle();
    rig.model.cancelEnroll();
    rig.model.pasteEnrollLink();
    rig.model.continueEnroll();
    fuzzSettle();
    rig.model.openEnrollFile(file);
    rig.model.continueEnroll();
    fuzzSettle();
    (void)rig.model.enrollErrorWhy();
    (void)rig.model.enrollErrorDo();
    return 0;
}
