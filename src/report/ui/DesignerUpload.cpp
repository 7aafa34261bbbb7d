/*
 * Builds the JSON body and the address for saving a template to the ERP save service, posts it
 * through an ErpClient and turns the reply into an UploadOutcome. uploadTemplate runs the steps in
 * order: it checks the save address, builds the body with designerUploadBody, posts it to
 * designerUploadUrl and hands the reply to interpretUploadReply. Each failure along the way
 * becomes an outcome with saved false and a message for the user, not an exception. The two
 * helpers in the anonymous namespace read the reply's code and message whether the server sent
 * them as strings or as numbers.
 */
#include "DesignerUpload.h"

#include "ErpClient.h"
#include "Error.h"
#include "PublicU.h"

#include <rapidjson/document.h>

#include <exception>

namespace kovra::ui {

QByteArray designerUploadBody(const QString &etrId, const QString &mtrId, const QString &templateText,
                              QString *error)
{
    if (etrId.isEmpty() && mtrId.isEmpty()) {
        if (error)
            *error = QStringLiteral("The template has no identifier (neither iEtrId nor iMtrId was given with the "
                                    "request), so the server cannot tell which template to replace. Open the "
                                    "designer again from the ERP page and save there.");
        return {};
    }
    // The JSON is put together by hand, and the identifier goes in exactly as given. iEtrId is
    // used when both identifiers are set. For etrId "42" the body reads
    // {"iEtrId":42,"cReportBody":"…"}, where the text between the quotes is the template after
    // EscapeChars.
    QString body = QStringLiteral("{");
    if (!etrId.isEmpty())
        body += QStringLiteral("\"iEtrId\":") + etrId;
    else
        body += QStringLiteral("\"iMtrId\":") + mtrId;
    body += QStringLiteral(",\"cReportBody\":\"");
    body += EscapeChars(templateText);
    body += QStringLiteral("\"}");
    // UTF-8, to match the charset that uploadTemplate sends in the content type.
    return body.toUtf8();
}

QString designerUploadUrl(const QString &saveReportURL, const QString &token)
{
    return saveReportURL + QStringLiteral("?token=") + token;
}

namespace {

// The text of a JSON value as a reply writes it: a string's characters, a number's digits.
QString valueText(const rapidjson::Value &v)
{
    if (v.IsString())
        return QString::fromUtf8(v.GetString(), qsizetype(v.GetStringLength()));
    if (v.IsInt64())
        return QString::number(v.GetInt64());
    if (v.IsUint64())
        return QString::number(v.GetUint64());
    // Seventeen significant digits keep a double's value whole for the code test. Bools, nulls,
    // arrays and objects give an empty text, which hasDigit then rejects.
    if (v.IsDouble())
        return QString::number(v.GetDouble(), 'g', 17);
    return {};
}

// Only the ASCII digits 0 to 9 count. This keeps a code such as "" or "ok" from reading as 0
// through the default that interpretUploadReply passes to StringToFloatDefSkipping.
bool hasDigit(const QString &text)
{
    for (QChar c : text) {
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            return true;
    }
    return false;
}

} // namespace

UploadOutcome interpretUploadReply(const QByteArray &reply)
{
    const QString replyText = QString::fromUtf8(reply);
    const QByteArray ascii = EscapeUnicodeChars(replyText).toUtf8();
    rapidjson::Document doc;
    // Iterative parsing has rapidjson work without recursion, so deeply nested input cannot
    // exhaust the stack. The parser gets the escaped text, while the user is shown the original
    // replyText.
    doc.Parse<rapidjson::kParseIterativeFlag>(ascii.constData(), size_t(ascii.size()));
    // Arrays, bare strings and non-JSON text such as an HTML error page are all shown as they
    // came. Only an empty reply gets a fixed message.
    if (doc.HasParseError() || !doc.IsObject())
        return {false, replyText.isEmpty() ? QStringLiteral("The server gave an empty reply.") : replyText};

    QString codeText;
    if (const rapidjson::Value *code = JsonGet(doc, QStringLiteral("code")))
        codeText = valueText(*code);
    // Examples: a code of 0, "0" or "0.0" means saved. A code of "1" or -5 falls through to the
    // message. A missing code, "" or "ok" fails at hasDigit.
    if (hasDigit(codeText) && StringToFloatDefSkipping(codeText, 0) == 0)
        return {true, {}};

    QString message;
    if (const rapidjson::Value *m = JsonGet(doc, QStringLiteral("message")))
        message = valueText(*m);
    if (message.isEmpty())
        message = replyText;
    return {false, message};
}

UploadOutcome uploadTemplate(const UploadTarget &target, const QString &token, const QString &templateText,
                             ErpClient &client)
{
    // Checked before the body is built, so this message wins even when both identifiers are
    // missing too.
    if (target.saveReportURL.isEmpty())
        return {false, QStringLiteral("No upload address (saveReportURL) came with the request, so the template "
                                      "cannot be saved to the server.")};
    QString error;
    const QByteArray body = designerUploadBody(target.etrId, target.mtrId, templateText, &error);
    // An empty body happens only when both identifiers are missing, because any other body starts
    // with "{".
    if (body.isEmpty())
        return {false, error};
    try {
        const QByteArray reply = client.post(designerUploadUrl(target.saveReportURL, token), body,
                                             QByteArrayLiteral("application/json; charset=UTF-8"));
        return interpretUploadReply(reply);
    } catch (const Error &e) {
        return {false, QStringLiteral("The template could not be uploaded: %1").arg(e.message())};
    } catch (const std::exception &e) {
        return {false, QStringLiteral("The template could not be uploaded: %1").arg(QString::fromLocal8Bit(e.what()))};
    }
}

} // namespace kovra::ui
