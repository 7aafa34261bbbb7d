// Report templates from the ERP server: the template service names the current version of
// a template by its hash, and every version downloaded is kept in the data folder as
// <hash>.fr3, so a template is downloaded only when its version is new here.
#pragma once

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>

namespace pugi {
class xml_document;
}

namespace kovra {

class ErpClient;

// A template as loaded for one report request.
struct ReportTemplate {
    QByteArray utf8;        // the template text, UTF-8 (as stored in the local copy)
    QString hash;           // the version, also the name of the local copy
    bool fromLocalCopy = false;
    std::shared_ptr<const pugi::xml_document> document; // the parsed XML
};

// True for a text that can name a file in the data folder and nothing else: not empty,
// at most 200 bytes in UTF-8, not "." or "..", without "..", "/", "\", NUL or other
// control characters.
bool IsPlainFileName(const QString &name);

// Parses template text. Throws kovra::Error naming the problem and where it is when the
// text is not well-formed XML.
std::shared_ptr<const pugi::xml_document> LoadTemplateText(const QByteArray &utf8);

// Asks the hash service (`hashUrl`) for the template's current version and loads the local
// copy <dataFolder><hash>.fr3 when the hash has 32 characters and the copy exists; else
// downloads the template from `url`, parses it, and stores it under its cHash (written
// through a temporary file). Both requests carry the header "lang".
//
// Returns nothing when the template service answers with a non-zero code. Throws
// kovra::Error for everything else that fails: the server unreachable or answering with
// an error status, a reply that is not a JSON object or lacks a member, a code that is
// not an integer, a hash or cHash that is not a plain file name, a copy that cannot be
// written, a template that does not parse.
std::optional<ReportTemplate> GetReportFile(ErpClient &erp, const QString &url, const QString &hashUrl,
                                            const QString &lang, const QString &dataFolder);

} // namespace kovra
