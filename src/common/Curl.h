// A small owner of a libcurl easy handle for the client's HTTP requests: it initialises
// libcurl once per process, frees the handle on every path and collects the reply body.
#pragma once

#include <QByteArray>
#include <QString>

#include <chrono>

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

} // namespace kovra
