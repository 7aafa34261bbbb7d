// The requests the client sends to the ERP server for the local service (template hash and
// template, the upload relay) go through here, so they share one behaviour: HTTP or HTTPS
// as the address says, connection and transfer time-outs and a reply size limit from the
// settings, and error statuses reported as failures. (Images are downloaded by
// HTTPGetFile, with their own limit.)
#pragma once

#include <QByteArray>
#include <QString>

#include <chrono>

namespace kovra {

struct Settings;

class ErpClient {
public:
    struct Timeouts {
        std::chrono::milliseconds connect{15000};   // zero: no limit
        std::chrono::milliseconds transfer{120000}; // the whole request; zero: no limit
    };

    ErpClient() = default;
    // `replyLimit`: the largest reply body in bytes; 0 for no limit.
    explicit ErpClient(Timeouts timeouts, qint64 replyLimit = 0) : m_timeouts(timeouts), m_replyLimit(replyLimit) {}
    // Time-outs from [report] connectTimeout and transferTimeout, the limit from replyLimit.
    static ErpClient fromSettings(const Settings &settings);
    virtual ~ErpClient() = default;

    const Timeouts &timeouts() const { return m_timeouts; }
    qint64 replyLimit() const { return m_replyLimit; }

    // GET with the header "lang" set to `lang` (sent with an empty value when `lang` is
    // empty). Returns the reply body. Throws kovra::Error with the transfer's message
    // (unreachable, time-out, ReplyTooLargeMessage for a body above the limit) or with the
    // status line for a status of 400 or above.
    virtual QByteArray getWithLang(const QString &url, const QString &lang);

    // POST of `body` unchanged with the given Content-Type (nothing when empty). Returns
    // the reply body unchanged. Fails as getWithLang does.
    virtual QByteArray post(const QString &url, const QByteArray &body, const QByteArray &contentType);

private:
    Timeouts m_timeouts;
    qint64 m_replyLimit = 0;
};

} // namespace kovra
