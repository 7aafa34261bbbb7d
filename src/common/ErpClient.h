// Every request the client sends to the ERP server (template hash and template, the
// upload relay, image files) goes through here, so they share one behaviour: HTTP or
// HTTPS as the address says, connection and transfer time-outs from the settings, and
// error statuses reported as failures.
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
    explicit ErpClient(Timeouts timeouts) : m_timeouts(timeouts) {}
    // Time-outs from [report] connectTimeout and transferTimeout.
    static ErpClient fromSettings(const Settings &settings);
    virtual ~ErpClient() = default;

    const Timeouts &timeouts() const { return m_timeouts; }

    // GET with the header "lang" set to `lang` (sent with an empty value when `lang` is
    // empty). Returns the reply body. Throws kovra::Error with the transfer's message
    // (unreachable, time-out) or with the status line for a status of 400 or above.
    virtual QByteArray getWithLang(const QString &url, const QString &lang);

    // POST of `body` unchanged with the given Content-Type (nothing when empty). Returns
    // the reply body unchanged. Fails as getWithLang does.
    virtual QByteArray post(const QString &url, const QByteArray &body, const QByteArray &contentType);

    // Downloads `url` into `saveAs`: the file is removed first and the new content is
    // written through a temporary file. True when the file exists afterwards; otherwise
    // false with the reason in `error`.
    virtual bool getFile(const QString &url, const QString &saveAs, QString &error);

private:
    Timeouts m_timeouts;
};

} // namespace kovra
