// Uploading a template from the designer to the ERP server: the request body, the address
// and what the reply means for the user. Free functions, usable on any thread.
#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

namespace kovra {
class ErpClient;
}

namespace kovra::ui {

// Where the designer uploads to. The token is read when a save starts, so a token that
// page requests renewed meanwhile is the one sent.
struct UploadTarget {
    QString etrId;
    QString mtrId;
    QString saveReportURL;
    std::function<QString()> token;
};

// The body {"iEtrId":N,"cReportBody":"..."} (or "iMtrId" when there is no entry
// identifier), the identifier unquoted and the template escaped with EscapeChars. Empty
// with *error when both identifiers are empty: such a body would not be JSON.
QByteArray designerUploadBody(const QString &etrId, const QString &mtrId, const QString &templateText,
                              QString *error);

// The upload address: the save address, "?token=" and the token, nothing encoded.
QString designerUploadUrl(const QString &saveReportURL, const QString &token);

// What a reply means.
struct UploadOutcome {
    bool saved = false;
    QString message; // for the user when not saved
};

// A reply of the save service: a JSON object whose `code` reads as the number 0 is a
// success. A reply that is not a JSON object is shown as it came; a failure shows its
// `message`, or the reply itself when it has none. A `code` without any digit (missing,
// empty, "ok") is a failure.
UploadOutcome interpretUploadReply(const QByteArray &reply);

// The whole upload: builds the body, posts it and reads the reply. Network failures and
// error statuses become the outcome's message. Runs on any thread.
UploadOutcome uploadTemplate(const UploadTarget &target, const QString &token, const QString &templateText,
                             ErpClient &client);

} // namespace kovra::ui
