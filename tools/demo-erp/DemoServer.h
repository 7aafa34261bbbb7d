// The demo ERP server: the web application under "/ac", the login check, the template
// hash, template and upload services, and the file server, on 127.0.0.1 only.
#pragma once

#include "TemplateStore.h"

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <condition_variable>
#include <mutex>
#include <optional>

struct mg_connection;
struct mg_context;

namespace kovra::demo {

struct ServerOptions
{
    int port = 7080;             // 0: any free port
    QString templatesFolder;     // index.json, the sample templates and images/
    QString webFolder;           // the pages under "/ac"
    QString dataFolder;          // uploaded templates and files (writable)
    QString serviceUrl;          // the client's local service that the pages call
    QString clientSecret;        // shared with the client for the login signature
    QStringList fixedTokens;     // tokens accepted without a login
    int hangSeconds = 60;        // how long the "hang" test hook holds a request at most
};

class DemoServer
{
public:
    explicit DemoServer(ServerOptions options);
    ~DemoServer();
    DemoServer(const DemoServer &) = delete;
    DemoServer &operator=(const DemoServer &) = delete;

    // Loads the template index and starts listening; false with the reason in `error`.
    bool start(QString *error);
    // The port actually listened on (the chosen one when the options asked for 0).
    int port() const { return m_port; }
    // Releases held requests and stops the server; waits for its threads.
    void stop();

private:
    struct Request;

    static int beginRequest(mg_connection *conn);
    void handle(Request &request);

    void serveLogin(Request &request);
    void serveTemplateHash(Request &request);
    void serveTemplate(Request &request);
    void serveSave(Request &request);
    void serveLastSave(Request &request);
    void serveLog(Request &request);
    void serveList(Request &request);
    void serveSampleData(Request &request);
    void serveUpload(Request &request);
    void serveFile(Request &request, const QString &relativePath);
    void serveWeb(Request &request, const QString &relativePath);
    void serveConfigScript(Request &request);

    enum class Service { TemplateHash, Template, Save };
    // Answers a test hook named by a template identifier; false when `id` names none.
    bool serveHook(Request &request, const QString &id, Service service);
    std::optional<QByteArray> requestedTemplate(Request &request, const char *name, Service service);
    void hang();

    bool tokenAccepted(const QString &token) const;
    QString issueToken();
    void logServiceRequest(const char *service, Request &request);

    ServerOptions m_options;
    TemplateStore m_templates;
    mg_context *m_context = nullptr;
    int m_port = 0;

    mutable std::mutex m_mutex; // guards the members below
    QSet<QString> m_tokens;
    QByteArray m_lastSave;
    bool m_haveLastSave = false;
    QList<QByteArray> m_serviceLog; // JSON objects, oldest first
    qint64 m_uploadCounter = 0;
    bool m_stopping = false;
    std::condition_variable m_stopSignal;
};

} // namespace kovra::demo
