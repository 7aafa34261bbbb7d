/*
 * Fetches report templates from the ERP server and keeps them in the data folder by hash.
 * GetReportFile first asks the hash service, and a 32-character hash whose <hash>.fr3 already
 * exists is read and parsed without calling the template service. Otherwise the template service's
 * reply supplies the body and cHash, and the body is parsed before it is saved. Both replies pass
 * through parseReply and replyCode. Every name taken from a reply is checked with IsPlainFileName
 * before it becomes part of a path.
 */
#include "TemplateFetch.h"

#include "ErpClient.h"
#include "Error.h"
#include "Paths.h"
#include "PublicU.h"

#include <QFile>
#include <QSaveFile>

#include <pugixml.hpp>
#include <rapidjson/document.h>
#include <rapidjson/error/en.h>

#include <cmath>

namespace kovra {

namespace {

// Any non-string value, null or a number included, gives an empty text, so a wrongly typed member
// reads as empty rather than failing here.
QString jsonText(const rapidjson::Value &v)
{
    if (v.IsString())
        return QString::fromUtf8(v.GetString(), qsizetype(v.GetStringLength()));
    return QString();
}

// A reply of the hash or template service as a JSON object (after EscapeUnicodeChars,
// as every JSON text from the server).
void parseReply(rapidjson::Document &doc, const QByteArray &body, const QString &service)
{
    const QByteArray ascii = EscapeUnicodeChars(QString::fromUtf8(body)).toUtf8();
    // The iterative flag parses without recursion, so a deeply nested reply cannot exhaust the
    // stack.
    doc.Parse<rapidjson::kParseIterativeFlag>(ascii.constData(), size_t(ascii.size()));
    if (doc.HasParseError()) {
        throw Error(QStringLiteral("%1的回复不是有效的 JSON: %2 (位置 %3)")
                        .arg(service, QString::fromUtf8(rapidjson::GetParseError_En(doc.GetParseError())))
                        .arg(doc.GetErrorOffset()));
    }
    if (!doc.IsObject())
        throw Error(QStringLiteral("%1的回复不是 JSON 对象").arg(service));
}

// `code` read as text and converted to an integer: 0 and "0" both mean success.
int replyCode(const rapidjson::Value &reply, const QString &service)
{
    const rapidjson::Value *code = JsonGet(reply, QStringLiteral("code"));
    if (!code)
        throw Error(QStringLiteral("%1的回复缺少 code").arg(service));
    if (code->IsInt())
        return code->GetInt();
    if (code->IsNumber()) {
        const double d = code->GetDouble();
        // Only whole doubles within int's range pass, such as 0.0 or 200.0; 1.5 or 3e9 falls
        // through to the error below.
        if (std::trunc(d) == d && std::abs(d) <= 2147483647.0)
            return int(d);
    } else if (code->IsString()) {
        bool ok = false;
        // A string code is trimmed first, so " 0 " counts as success; "abc" or "" throws below.
        const int n = jsonText(*code).trimmed().toInt(&ok);
        if (ok)
            return n;
    }
    throw Error(QStringLiteral("%1的回复中 code 不是整数").arg(service));
}

void requirePlainName(const QString &name, const char *what)
{
    if (!IsPlainFileName(name))
        throw Error(QStringLiteral("模板 %1 不是有效的文件名: %2")
                        .arg(QString::fromLatin1(what), EscapeUnicodeChars(name.left(100))));
}

} // namespace

bool IsPlainFileName(const QString &name)
{
    // The limit counts UTF-8 bytes, so 67 three-byte characters (201 bytes) are refused although
    // the name is only 67 characters long.
    if (name.isEmpty() || name.toUtf8().size() > 200)
        return false;
    if (name.contains(QStringLiteral("..")))
        return false;
    for (const QChar c : name) {
        const char16_t u = c.unicode();
        if (u < 0x20 || u == 0x7F || u == u'/' || u == u'\\')
            return false;
    }
    // A lone "." contains no ".." and no slash, so it needs its own check; ".." was already
    // refused above.
    return name != QStringLiteral(".");
}

std::shared_ptr<const pugi::xml_document> LoadTemplateText(const QByteArray &utf8)
{
    auto doc = std::make_shared<pugi::xml_document>();
    const pugi::xml_parse_result result =
        doc->load_buffer(utf8.constData(), size_t(utf8.size()), pugi::parse_default, pugi::encoding_utf8);
    if (!result) {
        throw Error(QStringLiteral("报表模板无法加载: %1 (位置 %2)")
                        .arg(QString::fromUtf8(result.description()))
                        .arg(qlonglong(result.offset)));
    }
    if (!doc->document_element())
        throw Error(QStringLiteral("报表模板无法加载: 没有根元素"));
    return doc;
}

std::optional<ReportTemplate> GetReportFile(ErpClient &erp, const QString &url, const QString &hashUrl,
                                            const QString &lang, const QString &dataFolder)
{
    const QString hashService = QStringLiteral("模板 hash 服务");
    const QString templateService = QStringLiteral("模板服务");

    {
        rapidjson::Document reply;
        parseReply(reply, erp.getWithLang(hashUrl, lang), hashService);
        // A failing code, a missing message or a hash of another length is not an error here; it
        // only skips the local copy and goes on to the download.
        if (replyCode(reply, hashService) == 0) {
            const rapidjson::Value *message = JsonGet(reply, QStringLiteral("message"));
            const QString hash = message ? jsonText(*message) : QString();
            if (hash.size() == 32) {
                // A 32-character hash holding a slash or ".." throws rather than falling through
                // to the download.
                requirePlainName(hash, "hash");
                QFile copy(dataFolder + hash + QStringLiteral(".fr3"));
                if (copy.exists()) {
                    if (!copy.open(QIODevice::ReadOnly))
                        throw Error(QStringLiteral("无法读取报表模板 %1: %2")
                                        .arg(hash + QStringLiteral(".fr3"), WithoutFolders(copy.errorString())));
                    ReportTemplate t;
                    t.utf8 = copy.readAll();
                    t.hash = hash;
                    t.fromLocalCopy = true;
                    t.document = LoadTemplateText(t.utf8);
                    return t;
                }
            }
        }
    }

    rapidjson::Document reply;
    parseReply(reply, erp.getWithLang(url, lang), templateService);
    if (replyCode(reply, templateService) != 0)
        return std::nullopt;
    const rapidjson::Value *data = JsonGet(reply, QStringLiteral("data"));
    if (!data || !data->IsObject())
        throw Error(QStringLiteral("模板服务的回复缺少 data"));
    const rapidjson::Value *body = JsonGet(*data, QStringLiteral("cReportBody"));
    const rapidjson::Value *hash = JsonGet(*data, QStringLiteral("cHash"));
    if (!body)
        throw Error(QStringLiteral("模板服务的回复缺少 data.cReportBody"));
    if (!hash)
        throw Error(QStringLiteral("模板服务的回复缺少 data.cHash"));

    ReportTemplate t;
    // A non-string cReportBody or cHash becomes empty text through jsonText; an empty hash then
    // fails requirePlainName, and an empty body fails to parse.
    t.utf8 = jsonText(*body).toUtf8();
    t.hash = jsonText(*hash);
    requirePlainName(t.hash, "cHash");
    // Parsed before it is stored, so a template that cannot load never becomes a local copy.
    t.document = LoadTemplateText(t.utf8);

    EnsureFolder(dataFolder);
    QSaveFile file(dataFolder + t.hash + QStringLiteral(".fr3"));
    // A short write or failed commit throws, and QSaveFile replaces the target only on commit, so
    // no truncated <hash>.fr3 is left for a later request's local-copy lookup.
    if (!file.open(QIODevice::WriteOnly) || file.write(t.utf8) != t.utf8.size() || !file.commit())
        throw Error(QStringLiteral("无法保存报表模板 %1: %2")
                        .arg(t.hash + QStringLiteral(".fr3"), WithoutFolders(file.errorString())));
    return t;
}

} // namespace kovra
