// Signs the login request on its way out: "timestamp" and "secretkey" headers on a request
// to one of the ERP's own hosts whose path is the login path. No other request is touched,
// since an added header makes a cross-origin request need a preflight the local service
// does not answer, and a signature sent elsewhere could be collected for guessing the
// secret. Without a client secret nothing is signed.
#pragma once

#include "RequestDecoration.h"

#include <QWebEngineUrlRequestInterceptor>

namespace kovra {

class LoginSigningInterceptor : public QWebEngineUrlRequestInterceptor {
    Q_OBJECT
public:
    // `signingHosts`: the ERP's own hosts (LoginSigningHosts), known once the home address
    // is chosen. An empty `clientSecret` leaves logins unsigned, with one warning per
    // process.
    LoginSigningInterceptor(QString clientSecret, ErpHostList signingHosts, Clock clock, QObject *parent = nullptr);

    void interceptRequest(QWebEngineUrlRequestInfo &info) override;

private:
    const QString m_clientSecret;
    const ErpHostList m_signingHosts;
    const Clock m_clock;
};

} // namespace kovra
