// Watches the "token" header of the page's own requests. A script in the page's world
// wraps XMLHttpRequest and fetch and reports the token headers of each request (names and
// values, in order) through a DOM event; a script in an isolated world passes them on
// over a web channel, so the page itself gets no handle on the client's objects. The
// client keeps the first header named exactly "token".
#pragma once

#include "RequestDecoration.h"

#include <QObject>

class QWebEnginePage;
class QWebChannel;

namespace kovra {

class SharedToken;

class TokenSink : public QObject {
    Q_OBJECT
public:
    explicit TokenSink(SharedToken *token, QObject *parent = nullptr);

    // The token headers of one request as a JSON array of [name, value] pairs.
    Q_INVOKABLE void report(const QString &headersJson);

    // The headers of a report, or none for a text that is not such an array.
    static HeaderList parseReport(const QString &headersJson);

Q_SIGNALS:
    void tokenCaptured(const QString &token);

private:
    SharedToken *m_token;
};

// Adds the two scripts and the channel to the page.
void InstallTokenBridge(QWebEnginePage *page, TokenSink *sink);

} // namespace kovra
