// Signs the login request on its way out: "timestamp" and "secretkey" headers on every
// request whose address contains the login path. No other request is touched, since an
// added header makes a cross-origin request need a preflight the local service does not
// answer.
#pragma once

#include "RequestDecoration.h"

#include <QWebEngineUrlRequestInterceptor>

namespace kovra {

class LoginSigningInterceptor : public QWebEngineUrlRequestInterceptor {
    Q_OBJECT
public:
    LoginSigningInterceptor(QString clientSecret, Clock clock, QObject *parent = nullptr);

    void interceptRequest(QWebEngineUrlRequestInfo &info) override;

private:
    const QString m_clientSecret;
    const Clock m_clock;
};

} // namespace kovra
