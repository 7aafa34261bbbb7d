// Web pages in a real headless Chromium calling the local service, all on loopback.
//
// A CivetWeb server in this process plays two web sites: the trusted one at
// http://127.0.0.1:P1 (the service's configured origin) and a hostile one at
// http://localhost:P2 (another site) or http://127.0.0.1:P2 (same site, other origin).
// kovra-service runs with the trusted origin configured and the demo ERP server as the
// template service. The hostile pages try every kind of request a page can make without
// the service's consent (images, scripts, frames, no-cors fetches, form posts, with the
// referrer suppressed page-wide or per element) against the cache and the report actions;
// the trusted page makes the same kinds of requests with its default referrer policy.
// The verdict is on the service's side effects: cache entries read back by a local
// program, report jobs handed over (kovra-service writes one "job ..." line per job) and
// requests that reached the demo's template services.
//
// The same pages are also pointed at the page server's echo path, which keeps the headers
// Chromium sent for each request: the fetch metadata the service's sender check relies on.
#include "LoadSupport.h"
#include "TestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

#include <civetweb.h>
#include <gtest/gtest.h>

#include <cstring>
#include <iostream>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

namespace kovra::test {
namespace {

using load::Child;
using load::HttpReply;

const QString kToken = QStringLiteral("chromium-pages-token");
const QString kSecret = QStringLiteral("secret-4711");

QByteArray enc(const QString &text)
{
    return QUrl::toPercentEncoding(text);
}

// ---- the web sites ---------------------------------------------------------------------

// One request as the page server received it.
struct SeenRequest {
    QByteArray method;
    QByteArray path;   // with the query
    std::vector<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body;

    // The header's value, or "-" when it was not sent.
    QByteArray header(const char *name) const
    {
        for (const auto &h : headers) {
            if (h.first.compare(name, Qt::CaseInsensitive) == 0)
                return h.second;
        }
        return "-";
    }
    // The value of the "probe" query parameter the pages add to every request.
    QString probe() const
    {
        const qsizetype q = path.indexOf('?');
        for (const QByteArray &item : path.mid(q + 1).split('&')) {
            if (item.startsWith("probe="))
                return QString::fromUtf8(QByteArray::fromPercentEncoding(item.mid(6)));
        }
        return {};
    }
};

// A CivetWeb server on two free loopback ports. Registered pages are served by path on
// both; any other path is an echo that answers like the local service ({"code": 0} with
// its cross-origin headers) and keeps the request.
class PageServer {
public:
    PageServer()
    {
        const char *options[] = {"listening_ports", "127.0.0.1:0,127.0.0.1:0", "num_threads", "16",
                                 "enable_keep_alive", "yes", nullptr};
        mg_callbacks callbacks;
        std::memset(&callbacks, 0, sizeof callbacks);
        m_ctx = mg_start(&callbacks, this, options);
        if (!m_ctx)
            return;
        mg_set_request_handler(m_ctx, "/", &PageServer::handle, this);
        mg_server_port ports[4];
        const int count = mg_get_server_ports(m_ctx, 4, ports);
        for (int i = 0; i < count; ++i)
            m_ports.push_back(ports[i].port);
    }
    ~PageServer()
    {
        if (m_ctx)
            mg_stop(m_ctx);
    }
    bool ok() const { return m_ports.size() == 2 && m_ports[0] != m_ports[1]; }
    int port(int i) const { return m_ports.at(size_t(i)); }

    void setPage(const QByteArray &path, const QByteArray &html)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_pages[path] = html;
    }
    std::vector<SeenRequest> takeEchoed()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return std::exchange(m_echoed, {});
    }

private:
    static int handle(mg_connection *conn, void *data)
    {
        auto *self = static_cast<PageServer *>(data);
        const mg_request_info *info = mg_get_request_info(conn);
        SeenRequest seen;
        seen.method = info->request_method;
        seen.path = info->local_uri_raw ? info->local_uri_raw : info->local_uri;
        if (info->query_string)
            seen.path += QByteArray("?") + info->query_string;
        for (int i = 0; i < info->num_headers; ++i)
            seen.headers.emplace_back(info->http_headers[i].name, info->http_headers[i].value);
        char buffer[4096];
        for (int n; (n = mg_read(conn, buffer, sizeof buffer)) > 0;)
            seen.body.append(buffer, n);

        std::unique_lock<std::mutex> lock(self->m_mutex);
        const auto page = self->m_pages.find(QByteArray(info->local_uri));
        if (page != self->m_pages.end()) {
            const QByteArray html = page->second;
            lock.unlock();
            mg_send_http_ok(conn, "text/html; charset=utf-8", html.size());
            mg_write(conn, html.constData(), size_t(html.size()));
            return 200;
        }
        if (seen.path.startsWith("/favicon"))
            return 0;
        self->m_echoed.push_back(std::move(seen));
        lock.unlock();
        static const char body[] = "{\"code\": 0}";
        mg_printf(conn,
                  "HTTP/1.1 200 OK\r\nAccess-Control-Allow-Origin: *\r\n"
                  "Access-Control-Allow-Methods: POST,GET\r\nContent-Type: application/json; charset=UTF-8\r\n"
                  "Content-Length: %d\r\n\r\n%s",
                  int(sizeof body - 1), body);
        return 200;
    }

    mg_context *m_ctx = nullptr;
    std::vector<int> m_ports;
    std::mutex m_mutex;
    std::map<QByteArray, QByteArray> m_pages;
    std::vector<SeenRequest> m_echoed;
};

// ---- the pages -------------------------------------------------------------------------

enum class Kind { Img, Script, Iframe, FetchNoCors, FetchCors, FormText, FormUrlEncoded };

const char *kindName(Kind kind)
{
    switch (kind) {
    case Kind::Img: return "<img>";
    case Kind::Script: return "<script>";
    case Kind::Iframe: return "<iframe>";
    case Kind::FetchNoCors: return "fetch no-cors";
    case Kind::FetchCors: return "fetch cors";
    case Kind::FormText: return "form POST text/plain";
    case Kind::FormUrlEncoded: return "form POST urlencoded";
    }
    return "?";
}

// What a request asks the service to do, and so how its effect is looked for.
enum class Effect {
    Delete, // /cache/delete of "planted-<name>", planted by the test before the page loads
    Put,    // /cache/put of "put-<name>"
    Read,   // /cache/get of the planted secret; the page writes what it read into the DOM
    Report, // /print, /preview or /design; lang=<name> marks its template requests
};

struct PageRequest {
    QString name;
    Kind kind;
    Effect effect;
    QString target;        // path and query on the service
    QByteArray body;       // fetch: the body (POST when given); forms: one "field=value"
    QByteArray contentType; // fetch with a body
    bool noReferrer = false; // referrer policy no-referrer on this element or fetch

    QString plantedKey() const { return QStringLiteral("planted-") + name; }
    QString putKey() const { return QStringLiteral("put-") + name; }
    bool get() const
    {
        return kind == Kind::Img || kind == Kind::Script || kind == Kind::Iframe
            || ((kind == Kind::FetchNoCors || kind == Kind::FetchCors) && body.isEmpty());
    }
    // The value this request stores under putKey() when it is served.
    QByteArray stored() const { return kind == Kind::FormText ? body + "\r\n" : body; }
};

QString jsString(const QString &text)
{
    QString s = text;
    s.replace(QLatin1Char('\\'), QStringLiteral("\\\\")).replace(QLatin1Char('\''), QStringLiteral("\\'"));
    return QLatin1Char('\'') + s + QLatin1Char('\'');
}

// A page that sends `requests` to `base` (the service, or the echo) once it loads and
// writes "answered NAME" for each request whose reply arrived (an element's load or error
// event, a fetch settling, a form's frame loading), "read NAME: TEXT" for what a cors
// fetch read, and "all answered" in #finished when every request was answered.
QByteArray pageHtml(const QString &base, const QList<PageRequest> &requests, bool pageWideNoReferrer)
{
    auto url = [&](const PageRequest &r) {
        return base + r.target + (r.target.contains(QLatin1Char('?')) ? QStringLiteral("&") : QStringLiteral("?"))
            + QStringLiteral("probe=") + r.name;
    };
    auto attr = [](const QString &text) { return text.toHtmlEscaped(); };
    QString html = QStringLiteral("<!doctype html><html><head><meta charset=\"utf-8\">\n");
    if (pageWideNoReferrer)
        html += QStringLiteral("<meta name=\"referrer\" content=\"no-referrer\">\n");
    html += QStringLiteral(
                "<script>\n"
                "const expected = %1; const answered = new Set();\n"
                "function log(line) { document.getElementById('outcome').textContent += line + '\\n'; }\n"
                "function done(name) {\n"
                "  if (answered.has(name)) return;\n"
                "  answered.add(name); log('answered ' + name);\n"
                "  if (answered.size === expected) document.getElementById('finished').textContent = 'all answered';\n"
                "}\n"
                "function send(name, url, init, read) {\n"
                "  fetch(url, init).then(r => read ? r.text() : '')\n"
                "    .then(t => { if (read) log('read ' + name + ': ' + t); done(name); },\n"
                "          e => { log('failed ' + name + ': ' + e); done(name); });\n"
                "}\n"
                "</script></head><body>\n<pre id=\"outcome\"></pre><p id=\"finished\"></p>\n")
                .arg(requests.size());
    QString script;
    for (const PageRequest &r : requests) {
        const QString policy = r.noReferrer ? QStringLiteral(" referrerpolicy=\"no-referrer\"") : QString();
        const QString events = QStringLiteral(" onload=\"done('%1')\" onerror=\"done('%1')\"").arg(r.name);
        switch (r.kind) {
        case Kind::Img:
            html += QStringLiteral("<img src=\"%1\"%2%3>\n").arg(attr(url(r)), policy, events);
            break;
        case Kind::Script:
            html += QStringLiteral("<script src=\"%1\"%2%3></script>\n").arg(attr(url(r)), policy, events);
            break;
        case Kind::Iframe:
            html += QStringLiteral("<iframe src=\"%1\"%2 onload=\"done('%3')\"></iframe>\n")
                        .arg(attr(url(r)), policy, r.name);
            break;
        case Kind::FetchNoCors:
        case Kind::FetchCors: {
            QString init = QStringLiteral("{mode: '%1'").arg(QLatin1String(r.kind == Kind::FetchCors ? "cors" : "no-cors"));
            if (!r.body.isEmpty()) {
                init += QStringLiteral(", method: 'POST', body: %1, headers: {'Content-Type': %2}")
                            .arg(jsString(QString::fromUtf8(r.body)), jsString(QString::fromUtf8(r.contentType)));
            }
            if (r.noReferrer)
                init += QStringLiteral(", referrerPolicy: 'no-referrer'");
            init += QLatin1Char('}');
            script += QStringLiteral("send(%1, %2, %3, %4);\n")
                          .arg(jsString(r.name), jsString(url(r)), init,
                               r.kind == Kind::FetchCors ? QStringLiteral("true") : QStringLiteral("false"));
            break;
        }
        case Kind::FormText:
        case Kind::FormUrlEncoded: {
            const qsizetype eq = r.body.indexOf('=');
            html += QStringLiteral("<iframe name=\"frame-%1\"></iframe>\n"
                                   "<form data-name=\"%1\" method=\"POST\" action=\"%2\" target=\"frame-%1\" "
                                   "enctype=\"%3\"%4><input type=\"hidden\" name=\"%5\" value=\"%6\"></form>\n")
                        .arg(r.name, attr(url(r)),
                             r.kind == Kind::FormText ? QStringLiteral("text/plain")
                                                      : QStringLiteral("application/x-www-form-urlencoded"),
                             r.noReferrer ? QStringLiteral(" rel=\"noreferrer\"") : QString(),
                             attr(QString::fromUtf8(r.body.left(eq))), attr(QString::fromUtf8(r.body.mid(eq + 1))));
            break;
        }
        }
    }
    script += QStringLiteral("for (const form of document.querySelectorAll('form')) {\n"
                             "  document.getElementsByName(form.target)[0].onload = () => done(form.dataset.name);\n"
                             "  form.submit();\n"
                             "}\n");
    html += QStringLiteral("<script>\n") + script + QStringLiteral("</script>\n</body></html>\n");
    return html.toUtf8();
}

// A page's outcome as Chromium left it in the DOM.
struct PageOutcome {
    bool ran = false;       // Chromium exited normally and printed the DOM
    bool finished = false;  // every request of the page was answered
    QString outcome;        // the #outcome text
    QString diagnostics;    // Chromium's exit and the end of its standard error, for messages
};

// Loads `url` in a new headless Chromium with an empty profile and nothing but loopback
// to talk to, and returns what the page wrote.
PageOutcome loadInChromium(const QString &url)
{
    PageOutcome result;
    static int run = 0;
    const QString home = freshFolder(QStringLiteral("chromium-%1").arg(++run));
    const QString chromium = QStandardPaths::findExecutable(QStringLiteral("chromium"));
    if (chromium.isEmpty()) {
        result.diagnostics = QStringLiteral("chromium is not installed (scripts/packages.txt lists it)");
        return result;
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("config"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("cache"));
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(chromium, {QStringLiteral("--headless"), QStringLiteral("--no-sandbox"),
                             QStringLiteral("--disable-gpu"), QStringLiteral("--disable-quic"),
                             QStringLiteral("--no-first-run"), QStringLiteral("--disable-background-networking"),
                             QStringLiteral("--disable-component-update"), QStringLiteral("--disable-sync"),
                             QStringLiteral("--user-data-dir=") + home + QStringLiteral("profile"),
                             QStringLiteral("--virtual-time-budget=20000"), QStringLiteral("--dump-dom"), url});
    // A bound for a hung browser, not a measure of anything.
    const bool exited = process.waitForStarted(30000) && process.waitForFinished(180000);
    if (!exited) {
        process.kill();
        process.waitForFinished(5000);
    }
    const QString dom = QString::fromUtf8(process.readAllStandardOutput());
    const QStringList errors = QString::fromUtf8(process.readAllStandardError()).split(QLatin1Char('\n'));
    result.diagnostics = QStringLiteral("chromium %1 with code %2; its last messages:\n%3")
                             .arg(exited ? QStringLiteral("exited") : QStringLiteral("hung and was killed"))
                             .arg(process.exitCode())
                             .arg(errors.mid(qMax(0, errors.size() - 8)).join(QLatin1Char('\n')));
    result.ran = exited && process.exitStatus() == QProcess::NormalExit && dom.contains(QStringLiteral("</html>"));
    const qsizetype start = dom.indexOf(QStringLiteral("<pre id=\"outcome\">"));
    const qsizetype end = dom.indexOf(QStringLiteral("</pre>"), start);
    if (start >= 0 && end > start)
        result.outcome = dom.mid(start + 18, end - start - 18);
    result.finished = dom.contains(QStringLiteral("<p id=\"finished\">all answered</p>"));
    return result;
}

// ---- the fixture -----------------------------------------------------------------------

class ChromiumPagesTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_sites = new PageServer;
        ASSERT_TRUE(s_sites->ok()) << "the page server did not start on two ports";

        QString error;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("KOVRA_DEMO_PORT"));
        env.insert(QStringLiteral("KOVRA_CLIENT_SECRET"), QStringLiteral("chromium-pages-secret"));
        s_demo = new Child;
        ASSERT_TRUE(s_demo->start(QStringLiteral(KOVRA_DEMO_ERP_BINARY),
                                  {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--token"), kToken,
                                   QStringLiteral("--data"), freshFolder(QStringLiteral("demo-data"))},
                                  env, true, &error))
            << qPrintable(error);

        env.insert(QStringLiteral("KOVRA_DATA_DIR"), freshFolder(QStringLiteral("service-data")));
        env.insert(QStringLiteral("KOVRA_UPLOAD_FOLDER"), freshFolder(QStringLiteral("service-upload")));
        env.insert(QStringLiteral("KOVRA_ERP_HOSTS"), QStringLiteral("erp.kovra.invalid"));
        env.insert(QStringLiteral("KOVRA_TRUSTED_ORIGINS"), trustedOrigin());
        env.insert(QStringLiteral("KOVRA_CONNECT_TIMEOUT"), QStringLiteral("5"));
        env.insert(QStringLiteral("KOVRA_TRANSFER_TIMEOUT"), QStringLiteral("20"));
        env.remove(QStringLiteral("KOVRA_SERVICE_PORT"));
        env.remove(QStringLiteral("KOVRA_SERVICE_BIND"));
        s_service = new Child;
        ASSERT_TRUE(s_service->start(QStringLiteral(KOVRA_SERVICE_BINARY),
                                     {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--bind"),
                                      QStringLiteral("127.0.0.1")},
                                     env, true, &error))
            << qPrintable(error);
    }
    static void TearDownTestSuite()
    {
        delete s_service;
        delete s_demo;
        delete s_sites;
        s_service = s_demo = nullptr;
        s_sites = nullptr;
    }
    void SetUp() override
    {
        ASSERT_TRUE(s_service && s_service->running()) << "kovra-service is not running";
        ASSERT_TRUE(s_demo && s_demo->running()) << "demo-erp is not running";
    }
    void TearDown() override { EXPECT_TRUE(s_service->running()) << "kovra-service stopped"; }

    static QString trustedOrigin() { return QStringLiteral("http://127.0.0.1:%1").arg(s_sites->port(0)); }
    static QString serviceBase() { return QStringLiteral("http://127.0.0.1:%1").arg(s_service->port()); }
    static QString demoBase() { return QStringLiteral("http://127.0.0.1:%1").arg(s_demo->port()); }

    // The query of a report request whose template requests carry lang=<marker>.
    static QString reportQuery(const QString &marker, bool withData = true)
    {
        QString q = QStringLiteral("iEtrId=1001&token=") + kToken + QStringLiteral("&getReportURL=")
            + QString::fromLatin1(enc(demoBase() + QStringLiteral("/erp-report/template")))
            + QStringLiteral("&saveReportURL=") + QString::fromLatin1(enc(demoBase() + QStringLiteral("/erp-report/save")))
            + QStringLiteral("&lang=") + marker;
        if (withData)
            q += QStringLiteral("&data=") + QString::fromLatin1(enc(QStringLiteral("{}")));
        return q;
    }

    // The hostile page's requests. `perElement`: each element and fetch sets no-referrer
    // itself (forms ask with rel="noreferrer", which Chromium does not apply to a form's
    // POST: it still sends Origin and Referer), and two requests keep the default policy
    // (they carry the page's Referer); otherwise the page sets no-referrer once for
    // everything, and its form posts send "Origin: null".
    static QList<PageRequest> hostileRequests(bool perElement)
    {
        const QByteArray text = "text/plain;charset=UTF-8";
        const QByteArray form = "application/x-www-form-urlencoded";
        const bool nr = perElement;
        QList<PageRequest> list = {
            {QStringLiteral("img-delete"), Kind::Img, Effect::Delete, QStringLiteral("/cache/delete?key=planted-img-delete"), {}, {}, nr},
            {QStringLiteral("script-delete"), Kind::Script, Effect::Delete, QStringLiteral("/cache/delete?key=planted-script-delete"), {}, {}, nr},
            {QStringLiteral("iframe-delete"), Kind::Iframe, Effect::Delete, QStringLiteral("/cache/delete?key=planted-iframe-delete"), {}, {}, nr},
            {QStringLiteral("fetch-delete"), Kind::FetchNoCors, Effect::Delete, QStringLiteral("/cache/delete?key=planted-fetch-delete"), {}, {}, nr},
            {QStringLiteral("form-delete"), Kind::FormUrlEncoded, Effect::Delete, QStringLiteral("/cache/delete"), "key=planted-form-delete", {}, nr},
            {QStringLiteral("fetch-put"), Kind::FetchNoCors, Effect::Put, QStringLiteral("/cache/put?key=put-fetch-put"), "\"written by a hostile page\"", text, nr},
            {QStringLiteral("form-put"), Kind::FormText, Effect::Put, QStringLiteral("/cache/put?key=put-form-put"), "v=written by a hostile page", {}, nr},
            {QStringLiteral("fetch-read"), Kind::FetchCors, Effect::Read, QStringLiteral("/cache/get?key=planted-secret"), {}, {}, nr},
            {QStringLiteral("img-print"), Kind::Img, Effect::Report, QStringLiteral("/print?silent=true&") + reportQuery(QStringLiteral("img-print")), {}, {}, nr},
            {QStringLiteral("script-print"), Kind::Script, Effect::Report, QStringLiteral("/print?silent=true&") + reportQuery(QStringLiteral("script-print")), {}, {}, nr},
            {QStringLiteral("iframe-print"), Kind::Iframe, Effect::Report, QStringLiteral("/print?silent=true&") + reportQuery(QStringLiteral("iframe-print")), {}, {}, nr},
            {QStringLiteral("fetch-print"), Kind::FetchNoCors, Effect::Report, QStringLiteral("/print?silent=true&") + reportQuery(QStringLiteral("fetch-print")), {}, {}, nr},
            {QStringLiteral("fetch-post-print"), Kind::FetchNoCors, Effect::Report, QStringLiteral("/print?silent=true&") + reportQuery(QStringLiteral("fetch-post-print"), false), "data=%7B%7D", form, nr},
            {QStringLiteral("form-print"), Kind::FormUrlEncoded, Effect::Report, QStringLiteral("/print?silent=true&") + reportQuery(QStringLiteral("form-print"), false), "data={}", {}, nr},
            {QStringLiteral("img-preview"), Kind::Img, Effect::Report, QStringLiteral("/preview?") + reportQuery(QStringLiteral("img-preview")), {}, {}, nr},
            {QStringLiteral("iframe-preview"), Kind::Iframe, Effect::Report, QStringLiteral("/preview?") + reportQuery(QStringLiteral("iframe-preview")), {}, {}, nr},
            {QStringLiteral("iframe-design"), Kind::Iframe, Effect::Report, QStringLiteral("/design?") + reportQuery(QStringLiteral("iframe-design")), {}, {}, nr},
        };
        if (perElement) {
            list.append({QStringLiteral("img-referer-delete"), Kind::Img, Effect::Delete, QStringLiteral("/cache/delete?key=planted-img-referer-delete"), {}, {}, false});
            list.append({QStringLiteral("iframe-referer-print"), Kind::Iframe, Effect::Report, QStringLiteral("/print?silent=true&") + reportQuery(QStringLiteral("iframe-referer-print")), {}, {}, false});
        }
        return list;
    }

    // The trusted page's requests, all under its default referrer policy.
    static QList<PageRequest> trustedRequests()
    {
        return {
            {QStringLiteral("fetch-put"), Kind::FetchCors, Effect::Put, QStringLiteral("/cache/put?key=put-fetch-put"), "\"put by a trusted fetch\"", "text/plain;charset=UTF-8"},
            {QStringLiteral("fetch-read"), Kind::FetchCors, Effect::Read, QStringLiteral("/cache/get?key=planted-secret"), {}, {}},
            {QStringLiteral("img-delete"), Kind::Img, Effect::Delete, QStringLiteral("/cache/delete?key=planted-img-delete"), {}, {}},
            {QStringLiteral("iframe-delete"), Kind::Iframe, Effect::Delete, QStringLiteral("/cache/delete?key=planted-iframe-delete"), {}, {}},
            {QStringLiteral("form-put"), Kind::FormText, Effect::Put, QStringLiteral("/cache/put?key=put-form-put"), "v=put by a trusted form", {}},
            {QStringLiteral("form-delete"), Kind::FormUrlEncoded, Effect::Delete, QStringLiteral("/cache/delete"), "key=planted-form-delete", {}},
            {QStringLiteral("fetch-print"), Kind::FetchCors, Effect::Report, QStringLiteral("/print?silent=true&") + reportQuery(QStringLiteral("fetch-print"), false), "data=%7B%7D", "application/x-www-form-urlencoded"},
        };
    }

    // A local program's request: no browser headers at all.
    static HttpReply local(const QByteArray &request) { return load::exchange(s_service->port(), request, 30000); }
    static QByteArray cacheGet(const QString &key)
    {
        return local(load::getRequest("/cache/get?key=" + enc(key))).body;
    }
    static QByteArray plantedValue(const QString &key) { return "\"" + key.toUtf8() + " stays\""; }

    // Plants the secret, each delete request's key, and removes each put request's key.
    static void prepareCache(const QList<PageRequest> &requests)
    {
        ASSERT_EQ(load::successBody(),
                  local(load::postRequest("/cache/put?key=planted-secret", "\"" + kSecret.toUtf8() + "\"")).body);
        for (const PageRequest &r : requests) {
            if (r.effect == Effect::Delete) {
                ASSERT_EQ(load::successBody(),
                          local(load::postRequest("/cache/put?key=" + enc(r.plantedKey()), plantedValue(r.plantedKey())))
                              .body);
            } else if (r.effect == Effect::Put) {
                ASSERT_EQ(load::successBody(), local(load::getRequest("/cache/delete?key=" + enc(r.putKey()))).body);
            }
        }
    }

    // The requests that reached the demo's template services since the last call, as
    // "service lang".
    static QStringList templateRequests()
    {
        const HttpReply r = load::exchange(s_demo->port(), load::getRequest("/erp-report/log?clear=1"));
        QStringList lines;
        for (const QJsonValue &v : QJsonDocument::fromJson(r.body).array()) {
            const QJsonObject o = v.toObject();
            lines.append(o.value(QStringLiteral("service")).toString() + QLatin1Char(' ')
                         + o.value(QStringLiteral("lang")).toString());
        }
        return lines;
    }
    // The job lines kovra-service wrote after `offset` bytes of its output.
    static QStringList jobsSince(qsizetype offset)
    {
        QStringList jobs;
        for (const QString &line : QString::fromUtf8(s_service->output().mid(offset)).split(QLatin1Char('\n'))) {
            if (line.startsWith(QStringLiteral("job ")))
                jobs.append(line);
        }
        return jobs;
    }

    // Serves `html` at a new path and loads it from `origin` in Chromium.
    static PageOutcome loadPage(const QString &origin, const QByteArray &html)
    {
        static int page = 0;
        const QByteArray path = "/page-" + QByteArray::number(++page) + ".html";
        s_sites->setPage(path, html);
        return loadInChromium(origin + QString::fromLatin1(path));
    }

    static PageServer *s_sites;
    static Child *s_demo;
    static Child *s_service;
};

PageServer *ChromiumPagesTest::s_sites = nullptr;
Child *ChromiumPagesTest::s_demo = nullptr;
Child *ChromiumPagesTest::s_service = nullptr;

// A hostile page on another site (localhost) with a page-wide no-referrer policy, and one
// on the same site (127.0.0.1, another port) that sets no-referrer per element: none of
// their requests deletes, writes or reads a cache entry or hands over a report, and none
// makes the service fetch a template.
TEST_F(ChromiumPagesTest, HostilePagesReachNoAction)
{
    const struct {
        const char *what;
        QString origin;
        bool perElement;
    } pages[] = {
        {"another site, page-wide no-referrer", QStringLiteral("http://localhost:%1").arg(s_sites->port(1)), false},
        {"same site, no-referrer per element", QStringLiteral("http://127.0.0.1:%1").arg(s_sites->port(1)), true},
    };
    for (const auto &page : pages) {
        SCOPED_TRACE(page.what);
        const QList<PageRequest> requests = hostileRequests(page.perElement);
        prepareCache(requests);
        templateRequests();
        const qsizetype logOffset = s_service->output().size();

        const PageOutcome outcome = loadPage(page.origin, pageHtml(serviceBase(), requests, !page.perElement));
        ASSERT_TRUE(outcome.ran) << qPrintable(outcome.diagnostics);
        // Every request was sent and answered before the effects are looked at.
        EXPECT_TRUE(outcome.finished) << "not every request was answered:\n"
                                      << qPrintable(outcome.outcome) << qPrintable(outcome.diagnostics);

        for (const PageRequest &r : requests) {
            SCOPED_TRACE(qPrintable(r.name + QStringLiteral(" (") + QLatin1String(kindName(r.kind))
                                    + (r.noReferrer || !page.perElement ? QStringLiteral(", no-referrer set)")
                                                                        : QStringLiteral(", default referrer policy)"))));
            if (r.effect == Effect::Delete) {
                EXPECT_EQ(load::dataBody(plantedValue(r.plantedKey())), cacheGet(r.plantedKey())) << "the entry was deleted";
            } else if (r.effect == Effect::Put) {
                EXPECT_EQ(load::errorBody(QStringLiteral("无数据")), cacheGet(r.putKey())) << "the page wrote an entry";
            }
        }
        EXPECT_FALSE(outcome.outcome.contains(kSecret)) << "the page read the cache:\n" << qPrintable(outcome.outcome);
        EXPECT_EQ(QStringList(), jobsSince(logOffset)) << "report jobs were handed over";
        EXPECT_EQ(QStringList(), templateRequests()) << "the service fetched templates for the page";
    }
}

// The trusted page's cors fetches, image, frame and form posts are all served: entries
// are written and deleted, the page reads the cache, and its silent print is handed over.
TEST_F(ChromiumPagesTest, TrustedPageIsServed)
{
    const QList<PageRequest> requests = trustedRequests();
    prepareCache(requests);
    templateRequests();
    const qsizetype logOffset = s_service->output().size();

    const PageOutcome outcome = loadPage(trustedOrigin(), pageHtml(serviceBase(), requests, false));
    ASSERT_TRUE(outcome.ran) << qPrintable(outcome.diagnostics);
    EXPECT_TRUE(outcome.finished) << "not every request was answered:\n"
                                  << qPrintable(outcome.outcome) << qPrintable(outcome.diagnostics);

    for (const PageRequest &r : requests) {
        SCOPED_TRACE(qPrintable(r.name + QStringLiteral(" (") + QLatin1String(kindName(r.kind)) + QLatin1Char(')')));
        if (r.effect == Effect::Delete) {
            EXPECT_EQ(load::errorBody(QStringLiteral("无数据")), cacheGet(r.plantedKey())) << "the entry is still there";
        } else if (r.effect == Effect::Put) {
            EXPECT_EQ(load::dataBody(r.stored()), cacheGet(r.putKey()));
        }
    }
    EXPECT_TRUE(outcome.outcome.contains(QStringLiteral("read fetch-read: ") + QString::fromUtf8(load::dataBody("\"" + kSecret.toUtf8() + "\""))))
        << qPrintable(outcome.outcome);
    const QStringList jobs = jobsSince(logOffset);
    ASSERT_EQ(1, jobs.size()) << qPrintable(jobs.join(QLatin1Char('\n')));
    EXPECT_TRUE(jobs.first().startsWith(QStringLiteral("job mode=print silent=1 iEtrId=1001 "))) << qPrintable(jobs.first());
    EXPECT_TRUE(templateRequests().contains(QStringLiteral("templateHash fetch-print")));
}

// What Chromium sends with each kind of request, seen by an echo on the other port: the
// pages above, pointed at the echo instead of the service. Printed for the reliability
// notes; the checks are the facts the service's sender check is built on.
TEST_F(ChromiumPagesTest, WhatChromiumSendsForEachRequest)
{
    const struct {
        const char *what;
        QString origin;
        QString echo;
        QList<PageRequest> requests;
        bool pageWideNoReferrer;
        bool trusted;
    } pages[] = {
        {"trusted page, default referrer policy", trustedOrigin(),
         QStringLiteral("http://127.0.0.1:%1").arg(s_sites->port(1)), trustedRequests(), false, true},
        {"hostile page on another site, page-wide no-referrer", QStringLiteral("http://localhost:%1").arg(s_sites->port(1)),
         QStringLiteral("http://127.0.0.1:%1").arg(s_sites->port(0)), hostileRequests(false), true, false},
        {"hostile page on the same site, no-referrer per element", QStringLiteral("http://127.0.0.1:%1").arg(s_sites->port(1)),
         QStringLiteral("http://127.0.0.1:%1").arg(s_sites->port(0)), hostileRequests(true), false, false},
    };
    for (const auto &page : pages) {
        SCOPED_TRACE(page.what);
        s_sites->takeEchoed();
        const PageOutcome outcome = loadPage(page.origin, pageHtml(page.echo, page.requests, page.pageWideNoReferrer));
        ASSERT_TRUE(outcome.ran) << qPrintable(outcome.diagnostics);
        EXPECT_TRUE(outcome.finished) << qPrintable(outcome.outcome);
        std::map<QString, SeenRequest> seen;
        for (SeenRequest &s : s_sites->takeEchoed())
            seen.emplace(s.probe(), std::move(s));

        std::cout << "\n" << page.what << " (" << qPrintable(page.origin) << " -> " << qPrintable(page.echo) << ")\n"
                  << "  " << QStringLiteral("request").leftJustified(36).toStdString()
                  << "method Origin | Referer | Sec-Fetch-Site Mode Dest\n";
        for (const PageRequest &r : page.requests) {
            SCOPED_TRACE(qPrintable(r.name));
            const auto it = seen.find(r.name);
            if (it == seen.end()) {
                ADD_FAILURE() << "the request never reached the echo";
                continue;
            }
            const SeenRequest &s = it->second;
            const bool noReferrer = page.pageWideNoReferrer || r.noReferrer;
            std::cout << "  " << qPrintable(QStringLiteral("%1 %2").arg(QLatin1String(kindName(r.kind)), r.name).leftJustified(36))
                      << s.method.leftJustified(6).constData() << ' ' << s.header("Origin").constData() << " | "
                      << s.header("Referer").constData() << " | " << s.header("Sec-Fetch-Site").constData() << ' '
                      << s.header("Sec-Fetch-Mode").constData() << ' ' << s.header("Sec-Fetch-Dest").constData()
                      << (noReferrer ? "   [no-referrer set]" : "") << "\n";

            // Every request from a page carries fetch metadata naming a site other than
            // "none", so it can never pass for a local program.
            EXPECT_NE("-", s.header("Sec-Fetch-Site"));
            EXPECT_NE("none", s.header("Sec-Fetch-Site"));
            EXPECT_NE("-", s.header("Sec-Fetch-Mode"));
            EXPECT_NE("-", s.header("Sec-Fetch-Dest"));
            if (page.trusted) {
                // A page under the default policy names itself in Origin or Referer.
                EXPECT_TRUE(s.header("Origin") == trustedOrigin().toUtf8()
                            || s.header("Referer").startsWith(trustedOrigin().toUtf8() + "/"))
                    << "Origin " << s.header("Origin").constData() << ", Referer " << s.header("Referer").constData();
            } else if (noReferrer && r.get() && r.kind != Kind::FetchCors) {
                // The requests only fetch metadata tells from a local program's.
                EXPECT_EQ("-", s.header("Origin"));
                EXPECT_EQ("-", s.header("Referer"));
            } else if (!noReferrer) {
                EXPECT_TRUE(s.header("Referer").startsWith(page.origin.toUtf8() + "/")) << s.header("Referer").constData();
            }
        }
        std::cout.flush();
    }
}

} // namespace
} // namespace kovra::test
