// A small owner of a libcurl easy handle for the client's HTTP requests: it initialises
// libcurl once per process, frees the handle on every path and collects the reply body.
#pragma once

#include <QByteArray>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

typedef void CURL;

namespace kovra {

struct CurlResponse
{
    bool ok = false;        // the exchange completed (whatever the HTTP status)
    long status = 0;        // HTTP status of the last reply
    QString statusLine;     // its status line, e.g. "HTTP/1.1 404 Not Found"
    QByteArray body;        // the reply body as received (cut off at the reply limit)
    QByteArray contentType; // the reply's Content-Type as sent, empty when it has none
    bool tooLarge = false;  // the body passed the reply limit; reading stopped there
    QString error;          // libcurl's message when !ok (ReplyTooLargeMessage when tooLarge)
};

// The error for a reply larger than `limit` bytes.
QString ReplyTooLargeMessage(qint64 limit);

class CurlEasy
{
public:
    // Throws kovra::Error when libcurl cannot be initialised or no handle is available.
    CurlEasy();
    ~CurlEasy();
    CurlEasy(const CurlEasy &) = delete;
    CurlEasy &operator=(const CurlEasy &) = delete;

    // The handle, for options beyond those set here (method, body, headers). The handle
    // comes with HTTP and HTTPS as its only protocols and without signals (safe on any
    // thread); redirects are not followed, TLS certificates are verified.
    CURL *handle() const { return m_handle; }

    // A GET of `url`. A zero time-out means none: `connectTimeout` limits the connection,
    // `timeout` the whole transfer.
    CurlResponse get(const QString &url,
                     std::chrono::milliseconds connectTimeout = std::chrono::milliseconds::zero(),
                     std::chrono::milliseconds timeout = std::chrono::milliseconds::zero());

    // Bodies of more than `bytes` bytes fail (0: no limit): a reply that declares a larger
    // Content-Length ends before its body is read, any other one as soon as what arrived
    // passes the limit, so no more than the limit is ever held. The response is then not
    // ok and tooLarge, with ReplyTooLargeMessage as its error.
    void setReplyLimit(qint64 bytes);

    // Runs the request as configured on the handle and collects its reply.
    CurlResponse perform();

private:
    CURL *m_handle = nullptr;
    qint64 m_replyLimit = 0;
    char m_errorBuffer[256] = {};
};

// What HTTPGetFile may take and where its reply goes.
struct HTTPGetFileOptions {
    qint64 sizeLimit = 0;                        // largest body in bytes; 0: no limit
    std::chrono::milliseconds connectTimeout{0}; // 0: none
    std::chrono::milliseconds timeout{0};        // the whole transfer; 0: none
    // When set, sees the reply's Content-Type and body before anything is written and
    // gives the ending of the file's name, appended to `saveAs` (".png"); no value
    // discards the reply, with the reason in `error`, and nothing is written.
    std::function<std::optional<QString>(const QByteArray &contentType, const QByteArray &body, QString &error)>
        nameEnding;
};

// Downloads `url` (HTTP or HTTPS, GET; by default no time-out and no size limit) into the
// file `saveAs`. The file is deleted first, so a failed call never leaves an earlier
// download there; the new content is written to a temporary file beside it and renamed
// (replacing a file of that name at once). Returns whether the file exists afterwards;
// `savedAs`, when given, receives its name (with the ending the options chose).
// On failure (transfer error, a body above the limit, a status of 400 or above, a reply
// the options refuse, the file cannot be written) returns false with the error's message
// in `errorStr` (naming no folder); on success `errorStr` is untouched.
bool HTTPGetFile(const QString &url, const QString &saveAs, QString &errorStr);
bool HTTPGetFile(const QString &url, const QString &saveAs, QString &errorStr, const HTTPGetFileOptions &options,
                 QString *savedAs = nullptr);

} // namespace kovra
