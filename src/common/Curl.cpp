/*
 * Wraps one libcurl easy handle per CurlEasy and turns a transfer into a CurlResponse. perform
 * points the write and header callbacks at a Collector on its stack, which gathers the body under
 * the reply limit and the last status line, then reads the status and Content-Type from the
 * handle. get, and callers that set their own options on handle(), both end in perform.
 * HTTPGetFile runs a GET on a fresh CurlEasy and stores the body through QSaveFile, turning every
 * failure, including a thrown kovra::Error, into false and a message.
 */
#include "Curl.h"

#include "Error.h"
#include "Paths.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <curl/curl.h>

#include <mutex>

namespace kovra {

namespace {

void globalInit()
{
    // Initialisation runs once per process and its result is kept, so every later CurlEasy
    // rethrows the same failure instead of retrying.
    static std::once_flag once;
    static CURLcode result = CURLE_OK;
    std::call_once(once, [] { result = curl_global_init(CURL_GLOBAL_DEFAULT); });
    if (result != CURLE_OK)
        throw Error(QString::fromUtf8(curl_easy_strerror(result)));
}

struct Collector
{
    QByteArray body;
    QByteArray statusLine;
    qint64 limit = 0; // 0: none
    bool tooLarge = false;
};

size_t writeBody(char *data, size_t size, size_t count, void *user)
{
    auto *collector = static_cast<Collector *>(user);
    const size_t bytes = size * count;
    // This test keeps the body at or below the limit: with a limit of 100 and 90 bytes held, a
    // 20-byte chunk is refused (20 > 10), but a 10-byte one is taken.
    if (collector->limit > 0 && qint64(bytes) > collector->limit - collector->body.size()) {
        // A count short of what was offered makes libcurl stop the transfer at once.
        collector->tooLarge = true;
        return 0;
    }
    collector->body.append(data, static_cast<qsizetype>(bytes));
    return bytes;
}

size_t readHeader(char *data, size_t size, size_t count, void *user)
{
    const QByteArray line(data, static_cast<qsizetype>(size * count));
    // Each reply (an interim 100 Continue, say) starts with its own status line; the last
    // one belongs to the final reply.
    if (line.startsWith("HTTP/"))
        static_cast<Collector *>(user)->statusLine = line.trimmed();
    // Returning the full count lets libcurl go on; any other count would abort the transfer.
    return size * count;
}

} // namespace

QString ReplyTooLargeMessage(qint64 limit)
{
    return QStringLiteral("服务器的回复过大, 上限为 %1 字节").arg(limit);
}

CurlEasy::CurlEasy()
{
    globalInit();
    m_handle = curl_easy_init();
    if (!m_handle)
        throw Error(QStringLiteral("Cannot create an HTTP client"));
    // The error buffer is a member, so it stays valid for as long as the handle can write into it.
    curl_easy_setopt(m_handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(m_handle, CURLOPT_ERRORBUFFER, m_errorBuffer);
#if LIBCURL_VERSION_NUM >= 0x075500
    // Newer libcurl takes the allowed protocols as a string, older releases as a bit mask.
    curl_easy_setopt(m_handle, CURLOPT_PROTOCOLS_STR, "http,https");
#else
    curl_easy_setopt(m_handle, CURLOPT_PROTOCOLS, static_cast<long>(CURLPROTO_HTTP | CURLPROTO_HTTPS));
#endif
}

CurlEasy::~CurlEasy()
{
    curl_easy_cleanup(m_handle);
}

CurlResponse CurlEasy::get(const QString &url, std::chrono::milliseconds connectTimeout,
                           std::chrono::milliseconds timeout)
{
    const QByteArray address = url.toUtf8();
    curl_easy_setopt(m_handle, CURLOPT_URL, address.constData());
    curl_easy_setopt(m_handle, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(m_handle, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(connectTimeout.count()));
    curl_easy_setopt(m_handle, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
    return perform();
}

void CurlEasy::setReplyLimit(qint64 bytes)
{
    // Negative values count as no limit; a maximum file size of 0 is libcurl's own "no limit", so
    // the callback and libcurl agree.
    m_replyLimit = bytes > 0 ? bytes : 0;
    // A declared Content-Length above the limit fails before the body is read.
    curl_easy_setopt(m_handle, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(m_replyLimit));
}

CurlResponse CurlEasy::perform()
{
    Collector collector;
    collector.limit = m_replyLimit;
    curl_easy_setopt(m_handle, CURLOPT_WRITEFUNCTION, writeBody);
    curl_easy_setopt(m_handle, CURLOPT_WRITEDATA, &collector);
    curl_easy_setopt(m_handle, CURLOPT_HEADERFUNCTION, readHeader);
    curl_easy_setopt(m_handle, CURLOPT_HEADERDATA, &collector);
    // Cleared before each run, so a message left by an earlier transfer on this handle is never
    // reported for this one.
    m_errorBuffer[0] = '\0';

    const CURLcode code = curl_easy_perform(m_handle);

    // The collector lives on this stack frame only.
    curl_easy_setopt(m_handle, CURLOPT_WRITEDATA, nullptr);
    curl_easy_setopt(m_handle, CURLOPT_HEADERDATA, nullptr);

    CurlResponse response;
    response.ok = code == CURLE_OK;
    long status = 0;
    // Stays 0 when no reply arrived, for example on a refused connection or a time-out.
    curl_easy_getinfo(m_handle, CURLINFO_RESPONSE_CODE, &status);
    response.status = status;
    response.statusLine = QString::fromUtf8(collector.statusLine);
    const char *type = nullptr;
    if (curl_easy_getinfo(m_handle, CURLINFO_CONTENT_TYPE, &type) == CURLE_OK && type)
        response.contentType = QByteArray(type);
    // Both ways of passing the limit end here: the callback refusing a chunk, or libcurl rejecting
    // a declared Content-Length. Either way no partial body is returned.
    response.tooLarge = collector.tooLarge || code == CURLE_FILESIZE_EXCEEDED;
    if (response.tooLarge) {
        response.ok = false;
        response.body.clear();
        response.error = ReplyTooLargeMessage(m_replyLimit);
        return response;
    }
    response.body = std::move(collector.body);
    if (!response.ok)
        response.error = QString::fromUtf8(m_errorBuffer[0] ? m_errorBuffer : curl_easy_strerror(code));
    return response;
}

bool HTTPGetFile(const QString &url, const QString &saveAs, QString &errorStr)
{
    return HTTPGetFile(url, saveAs, errorStr, HTTPGetFileOptions());
}

bool HTTPGetFile(const QString &url, const QString &saveAs, QString &errorStr, const HTTPGetFileOptions &options,
                 QString *savedAs)
{
    QFile::remove(saveAs);
    QString target = saveAs;
    try {
        CurlEasy curl;
        curl.setReplyLimit(options.sizeLimit);
        const CurlResponse response = curl.get(url, options.connectTimeout, options.timeout);
        if (!response.ok) {
            errorStr = response.error;
            return false;
        }
        // A completed exchange with an error status still fails: "HTTP/1.1 404 Not Found" becomes
        // the message, or "HTTP error 404" when no status line was seen.
        if (response.status >= 400) {
            errorStr = response.statusLine.isEmpty()
                ? QStringLiteral("HTTP error %1").arg(response.status)
                : response.statusLine;
            return false;
        }
        if (options.nameEnding) {
            QString refusal;
            const std::optional<QString> ending = options.nameEnding(response.contentType, response.body, refusal);
            if (!ending) {
                errorStr = refusal;
                return false;
            }
            // Example: saveAs "/tmp/logo" with the ending ".png" writes "/tmp/logo.png", which
            // savedAs then reports.
            target += *ending;
        }
        QSaveFile file(target);
        if (!file.open(QIODevice::WriteOnly) || file.write(response.body) != response.body.size()
            || !file.commit()) {
            errorStr = QStringLiteral("无法写入文件 %1: %2")
                           .arg(QFileInfo(target).fileName(), WithoutFolders(file.errorString()));
            return false;
        }
    } catch (const Error &e) {
        errorStr = e.message();
        return false;
    }
    if (savedAs)
        *savedAs = target;
    return QFile::exists(target);
}

} // namespace kovra
