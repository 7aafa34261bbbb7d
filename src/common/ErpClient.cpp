/*
 * Implements ErpClient's two requests, each on a fresh CurlEasy. A scoped header list is built and
 * attached, then the URL, method, time-outs and reply limit are set on the handle. checked turns
 * the CurlResponse into either the body or a thrown kovra::Error.
 */
#include "ErpClient.h"

#include "Curl.h"
#include "Error.h"
#include "Settings.h"

#include <curl/curl.h>

#include <memory>

namespace kovra {

namespace {

struct HeaderList {
    curl_slist *list = nullptr;
    ~HeaderList() { curl_slist_free_all(list); }
    void add(const QByteArray &line)
    {
        // On failure curl_slist_append returns null and leaves the old list intact, so list is
        // replaced only on success and the destructor still frees every entry.
        curl_slist *next = curl_slist_append(list, line.constData());
        if (!next)
            throw Error(QStringLiteral("Out of memory building request headers"));
        list = next;
    }
};

// A header value from a page must stay one header line.
QByteArray headerValue(const QString &value)
{
    // Example: "de\r\nX: y" becomes "de  X: y", still one line, so the value cannot start a header
    // of its own.
    QByteArray bytes = value.toUtf8();
    bytes.replace('\r', ' ');
    bytes.replace('\n', ' ');
    bytes.replace('\0', ' ');
    return bytes.trimmed();
}

void applyTimeouts(CURL *h, const ErpClient::Timeouts &t)
{
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(t.connect.count()));
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(t.transfer.count()));
}

QByteArray checked(CurlResponse &&response)
{
    // Transport failures, including a body above the limit, are checked first; only a completed
    // exchange is judged by its status.
    if (!response.ok)
        throw Error(response.error);
    if (response.status >= 400)
        throw Error(response.statusLine.isEmpty()
                        ? QStringLiteral("HTTP error %1").arg(response.status)
                        : response.statusLine);
    return std::move(response.body);
}

} // namespace

ErpClient ErpClient::fromSettings(const Settings &settings)
{
    Timeouts t;
    // Whole seconds from the settings; 0 stays 0, which libcurl reads as no limit.
    t.connect = std::chrono::seconds(settings.connectTimeoutSec);
    t.transfer = std::chrono::seconds(settings.transferTimeoutSec);
    return ErpClient(t, settings.replyLimit);
}

QByteArray ErpClient::getWithLang(const QString &url, const QString &lang)
{
    CurlEasy curl;
    HeaderList headers;
    const QByteArray value = headerValue(lang);
    // "lang;" is how libcurl sends a header with an empty value ("lang:" would remove it).
    headers.add(value.isEmpty() ? QByteArray("lang;") : QByteArray("lang: ") + value);
    curl_easy_setopt(curl.handle(), CURLOPT_HTTPHEADER, headers.list);
    const QByteArray address = url.toUtf8();
    curl_easy_setopt(curl.handle(), CURLOPT_URL, address.constData());
    curl_easy_setopt(curl.handle(), CURLOPT_HTTPGET, 1L);
    applyTimeouts(curl.handle(), m_timeouts);
    curl.setReplyLimit(m_replyLimit);
    return checked(curl.perform());
}

QByteArray ErpClient::post(const QString &url, const QByteArray &body, const QByteArray &contentType)
{
    CurlEasy curl;
    HeaderList headers;
    const QByteArray type = headerValue(QString::fromLatin1(contentType));
    // An empty type sends "Content-Type:", which stops libcurl from adding its default form type
    // to a POST.
    headers.add(type.isEmpty() ? QByteArray("Content-Type:") : QByteArray("Content-Type: ") + type);
    // Send the body at once rather than waiting for a "100 Continue" first.
    headers.add("Expect:");
    curl_easy_setopt(curl.handle(), CURLOPT_HTTPHEADER, headers.list);
    const QByteArray address = url.toUtf8();
    curl_easy_setopt(curl.handle(), CURLOPT_URL, address.constData());
    curl_easy_setopt(curl.handle(), CURLOPT_POST, 1L);
    // The explicit size lets a body that holds zero bytes go out whole. libcurl does not copy
    // POSTFIELDS; body stays valid because perform runs inside this call.
    curl_easy_setopt(curl.handle(), CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(curl.handle(), CURLOPT_POSTFIELDS, body.constData());
    applyTimeouts(curl.handle(), m_timeouts);
    curl.setReplyLimit(m_replyLimit);
    return checked(curl.perform());
}

} // namespace kovra
