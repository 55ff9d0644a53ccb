/*
 * Opens the enrolment pane on a given link, with the previous attempt's error, id and text
 * cleared.
 */
#include "model/app_model.h"

#include "support/ui_log.h"

void AppModel::openEnroll(const QString &link) {
    uiLog(QStringLiteral("ui"), QStringLiteral("pane enroll"));
    setEnrollInput(link);
    m_enrollError.clear();
    m_enrollErrorCode.clear();
    m_enrollID.clear();
    m_enrollText.clear();
    m_pane = Pane::enroll;
    publish();
}
