// The local HTTP service pages call on port 7006: listens (on loopback unless the
// settings say otherwise), reads each request into a request view, lets the actions
// answer, and frames the reply with the cross-origin headers. One request per connection.
//
// Any web page the user opens can send requests here, so the front is built to hold out
// against them: one listener thread reads the request line and headers of every new
// connection (non-blocking, each under a deadline) and checks the sender before anything
// else happens; a refused request gets the error reply without its body ever being read,
// and only requests that passed reach the worker threads. A flood of slow or refused
// connections therefore never occupies a worker that a local request needs. Workers read
// the body under a minimum rate, run the action and send the reply.
#pragma once

#include "ServiceActions.h"

#include <QStringList>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace kovra {

class ServiceHostNames;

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

    bool running() const { return m_running; }
    // The port listened on (after start()).
    int port() const { return m_port; }
    // "127.0.0.1:7006", "[::1]:7006": what is being listened on.
    QStringList listening() const { return m_listening; }

    ServiceActions &actions() { return m_actions; }
    SharedToken &token() { return m_actions.token(); }
    // Trusts the origin of an address (thread-safe): the home address, the start address.
    void addTrustedOrigin(const QString &address) { m_actions.origins().add(address); }

    struct Connection;

private:
    bool listenOn(const QStringList &addresses, int port, std::vector<int> *sockets, QString *error);
    void listenLoop();
    // After the headers: queue for a worker (taking `c`), or refuse: reply, and leave `c`
    // lingering with the listener.
    void headersRead(std::unique_ptr<Connection> &c);
    void workerLoop();
    void serve(Connection &c);

    ServiceActions m_actions;
    std::unique_ptr<ServiceHostNames> m_hosts;
    std::vector<int> m_listeners;
    int m_wake = -1; // eventfd: stop()
    std::thread m_listener;
    std::vector<std::thread> m_workers;
    std::mutex m_queueMutex;
    std::condition_variable m_queueChanged;
    std::deque<std::unique_ptr<Connection>> m_queue;
    std::atomic<bool> m_stopping{false};
    bool m_running = false;
    int m_port = 0;
    QStringList m_listening;
};

} // namespace kovra
