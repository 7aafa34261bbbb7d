// The local HTTP service pages call on port 7006: listens (on loopback unless the
// settings say otherwise), reads each request into a request view, lets the actions
// answer, and frames the reply with the cross-origin headers. One request per connection.
#pragma once

#include "ServiceActions.h"

#include <QStringList>

#include <memory>

struct mg_context;
struct mg_connection;

namespace kovra {

class LocalService {
public:
    LocalService(ServiceConfig config, ReportJobSink &sink, std::shared_ptr<ErpClient> erp = nullptr);
    ~LocalService();
    LocalService(const LocalService &) = delete;
    LocalService &operator=(const LocalService &) = delete;

    // Starts listening on every bind address (skipping, with a warning, one the machine
    // does not have). Port 0 picks a free port, the same on every address. False with a
    // message when nothing could be opened.
    bool start(QString *error);
    // Stops listening and waits for the requests in progress. Called by the destructor.
    void stop();

    bool running() const { return m_context != nullptr; }
    // The port listened on (after start()).
    int port() const { return m_port; }
    // "127.0.0.1:7006", "[::1]:7006": what is being listened on.
    QStringList listening() const { return m_listening; }

    ServiceActions &actions() { return m_actions; }
    SharedToken &token() { return m_actions.token(); }
    // Trusts the origin of an address (thread-safe): the home address, the start address.
    void addTrustedOrigin(const QString &address) { m_actions.origins().add(address); }

private:
    static int beginRequest(mg_connection *conn);
    void serve(mg_connection *conn);
    bool startOn(const QStringList &addresses, int port, QString *error);

    ServiceActions m_actions;
    mg_context *m_context = nullptr;
    int m_port = 0;
    QStringList m_listening;
};

} // namespace kovra
