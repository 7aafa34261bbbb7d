#include "DemoServer.h"

#include "LoginSignature.h"
#include "Query.h"
#include "SamplePdf.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QUrl>

#include <civetweb.h>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

namespace kovra::demo {

namespace {

using JsonWriter = rapidjson::Writer<rapidjson::StringBuffer>;

constexpr auto kJson = "application/json; charset=utf-8";
constexpr auto kHtml = "text/html; charset=utf-8";
constexpr auto kText = "text/plain; charset=utf-8";

// The service log keeps the latest requests only.
constexpr qsizetype kServiceLogLimit = 1000;
// Plain form fields of an upload are echoed back up to this size each.
constexpr qsizetype kEchoedFieldLimit = 64 * 1024;

// 32 characters, so the client takes it for a hash and tries it as a file name.
constexpr auto kPathHash = "../../../../../../../../../../xx";

constexpr auto kHookPage =
    "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>系统维护</title></head>\n"
    "<body><h1>系统维护中</h1><p>服务暂时不可用，请稍后再试。</p></body></html>\n";

// A template the engine can load, sent with the "badhash" hook.
constexpr auto kMinimalTemplate =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
    "<TfrxReport ScriptLanguage=\"PascalScript\" ScriptText.Text=\"begin&#13;&#10;&#13;&#10;end.\">"
    "<TfrxReportPage Name=\"Page1\" PaperWidth=\"210\" PaperHeight=\"297\" PaperSize=\"9\"/>"
    "</TfrxReport>\n";

void writeString(JsonWriter &w, const QByteArray &utf8)
{
    w.String(utf8.constData(), rapidjson::SizeType(utf8.size()));
}

void writeString(JsonWriter &w, const QString &text)
{
    writeString(w, text.toUtf8());
}

QByteArray finished(const rapidjson::StringBuffer &buffer)
{
    return QByteArray(buffer.GetString(), qsizetype(buffer.GetSize()));
}

// {"code":code,"message":message}
QByteArray envelope(int code, const QString &message)
{
    rapidjson::StringBuffer buffer;
    JsonWriter w(buffer);
    w.StartObject();
    w.Key("code");
    w.Int(code);
    w.Key("message");
    writeString(w, message);
    w.EndObject();
    return finished(buffer);
}

QByteArray tokenExpired()
{
    return envelope(401, QStringLiteral("token 已过期"));
}

// The name an uploaded file is stored under: the last part of the name the sender gave,
// with letters, digits, ".", "-" and "_" kept and everything else made "_".
QString safeUploadName(const QString &given)
{
    const qsizetype cut = qMax(given.lastIndexOf(QLatin1Char('/')), given.lastIndexOf(QLatin1Char('\\')));
    QString name;
    for (const QChar c : given.mid(cut + 1)) {
        const bool keep = c.isLetterOrNumber() || c == u'.' || c == u'-' || c == u'_';
        name.append(keep ? c : QLatin1Char('_'));
    }
    while (name.startsWith(QLatin1Char('.')))
        name.remove(0, 1);
    name.truncate(100);
    return name.isEmpty() ? QStringLiteral("upload.bin") : name;
}

// The file path below a folder that a "/file/..." address names, or an empty text when
// the address could leave the folder.
QString pathBelow(const QString &folder, const QString &relative)
{
    const QStringList parts = relative.split(QLatin1Char('/'));
    for (const QString &part : parts) {
        if (!IsPlainFileName(part))
            return {};
    }
    return folder + parts.join(QLatin1Char('/'));
}

// Opens and closes a connection to the listener on loopback.
void wakeListener(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(quint16(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address);
    ::close(fd);
}

} // namespace

struct DemoServer::Request
{
    mg_connection *conn = nullptr;
    const mg_request_info *info = nullptr;
    QByteArray method;
    QString path;     // percent-decoded, without the query
    QByteArray query; // raw
    QStringList items;

    // The last header of that name: the client appends its own headers after any that
    // the page set, so the last one is the client's.
    QByteArray lastHeader(const char *name) const
    {
        QByteArray value;
        for (int i = 0; i < info->num_headers; ++i) {
            if (qstricmp(info->http_headers[i].name, name) == 0)
                value = info->http_headers[i].value;
        }
        return value;
    }
    bool hasHeader(const char *name) const { return mg_get_header(conn, name) != nullptr; }
    QString param(QStringView name) const { return QueryValue(items, name).value_or(QString()); }
    // The page's token: the "token" header of its requests, else the query's.
    QString token() const
    {
        if (const char *header = mg_get_header(conn, "token"))
            return QString::fromUtf8(header);
        return param(u"token");
    }
    std::optional<QString> identifier() const
    {
        if (auto etr = QueryValue(items, u"iEtrId"))
            return etr;
        return QueryValue(items, u"iMtrId");
    }

    void reply(int status, const char *contentType, const QByteArray &body,
               const std::vector<std::pair<const char *, QByteArray>> &extra = {})
    {
        mg_response_header_start(conn, status);
        mg_response_header_add(conn, "Content-Type", contentType, -1);
        const QByteArray length = QByteArray::number(body.size());
        mg_response_header_add(conn, "Content-Length", length.constData(), int(length.size()));
        mg_response_header_add(conn, "Cache-Control", "no-store", -1);
        for (const auto &[name, value] : extra)
            mg_response_header_add(conn, name, value.constData(), int(value.size()));
        mg_response_header_send(conn);
        if (method != "HEAD" && !body.isEmpty())
            mg_write(conn, body.constData(), size_t(body.size()));
    }
    void json(const QByteArray &body, int status = 200) { reply(status, kJson, body); }

    QByteArray readBody()
    {
        QByteArray body;
        if (info->content_length > 0)
            body.reserve(qsizetype(info->content_length));
        char chunk[16384];
        for (;;) {
            const int n = mg_read(conn, chunk, sizeof chunk);
            if (n <= 0)
                break;
            body.append(chunk, n);
        }
        return body;
    }
};

DemoServer::DemoServer(ServerOptions options)
    : m_options(std::move(options)),
      m_templates(m_options.templatesFolder, m_options.dataFolder)
{
}

DemoServer::~DemoServer()
{
    stop();
}

bool DemoServer::start(QString *error)
{
    if (!m_templates.loadIndex(error))
        return false;
    const QString uploads = QDir(m_options.dataFolder).absolutePath() + QStringLiteral("/files");
    if (!QDir().mkpath(uploads)) {
        *error = QStringLiteral("cannot create %1").arg(uploads);
        return false;
    }

    // Loopback only: the demo server is for this machine's client and tests.
    const QByteArray listen = "127.0.0.1:" + QByteArray::number(m_options.port);
    const char *config[] = {
        "listening_ports", listen.constData(),
        "num_threads", "32",
        "enable_keep_alive", "no",
        "request_timeout_ms", "30000",
        // Pages and files change while one tries things out: let browsers ask again.
        "static_file_max_age", "0",
        nullptr,
    };
    mg_callbacks callbacks{};
    callbacks.begin_request = &DemoServer::beginRequest;
    callbacks.log_message = [](const mg_connection *, const char *message) {
        std::fprintf(stderr, "demo-erp: %s\n", message);
        return 1;
    };
    m_context = mg_start(&callbacks, this, config);
    if (!m_context) {
        *error = QStringLiteral("cannot listen on %1").arg(QString::fromLatin1(listen));
        return false;
    }
    mg_server_port ports[4] = {};
    const int count = mg_get_server_ports(m_context, 4, ports);
    m_port = count > 0 ? ports[0].port : 0;
    if (m_port <= 0) {
        stop();
        *error = QStringLiteral("the server reports no listening port");
        return false;
    }
    return true;
}

void DemoServer::stop()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_stopSignal.notify_all();
    if (!m_context)
        return;
    // CivetWeb's listener looks at its stop flag only between polls of up to two
    // seconds; a connection to our own port wakes it so that stopping takes moments.
    std::atomic<bool> stopped = false;
    std::thread waker([this, &stopped] {
        while (!stopped) {
            wakeListener(m_port);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    mg_stop(m_context);
    stopped = true;
    waker.join();
    m_context = nullptr;
}

int DemoServer::beginRequest(mg_connection *conn)
{
    auto *server = static_cast<DemoServer *>(mg_get_user_data(mg_get_context(conn)));
    Request request;
    request.conn = conn;
    request.info = mg_get_request_info(conn);
    request.method = request.info->request_method;
    const char *uri = request.info->local_uri_raw ? request.info->local_uri_raw : request.info->local_uri;
    request.path = QString::fromUtf8(uri ? uri : "");
    request.query = request.info->query_string ? QByteArray(request.info->query_string) : QByteArray();
    request.items = DecodeQuery(request.query);
    try {
        server->handle(request);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "demo-erp: %s failed: %s\n", qPrintable(request.path), e.what());
        mg_send_http_error(conn, 500, "%s", "internal error");
    }
    return 1;
}

// The route table. Every request reaches this one place; paths compare exactly.
void DemoServer::handle(Request &request)
{
    const QString &path = request.path;
    if (path == u"/" && request.method != "POST")
        return (void)mg_send_http_redirect(request.conn, "/ac", 302);
    if (path == u"/ac" || path == u"/ac/")
        return serveWeb(request, QStringLiteral("index.html"));
    if (path == u"/ac/config.js")
        return serveConfigScript(request);
    if (path.startsWith(u"/ac/"))
        return serveWeb(request, path.mid(4));
    if (path == u"/erp-acc/auth/login")
        return serveLogin(request);
    if (path == u"/erp-report/templateHash")
        return serveTemplateHash(request);
    if (path == u"/erp-report/template")
        return serveTemplate(request);
    if (path == u"/erp-report/save")
        return serveSave(request);
    if (path == u"/erp-report/last-save")
        return serveLastSave(request);
    if (path == u"/erp-report/log")
        return serveLog(request);
    if (path == u"/erp-report/list")
        return serveList(request);
    if (path == u"/erp-report/sample-data")
        return serveSampleData(request);
    if (path == u"/file/upload")
        return serveUpload(request);
    if (path == u"/file/download/sample.pdf") {
        return request.reply(200, "application/pdf", SamplePdf(),
                             {{"Content-Disposition", "attachment; filename=\"sample.pdf\""}});
    }
    if (path.startsWith(u"/file/"))
        return serveFile(request, path.mid(6));
    request.reply(404, kText, QByteArrayLiteral("404 未找到\n"));
}

// GET /erp-acc/auth/login?username=U&password=P with the headers "timestamp" and
// "secretkey". Replies {"code":0,"message":"ok","data":{"token":T}}, or status 401 with
// {"code":401,"message":why} for a missing, stale or wrong signature.
void DemoServer::serveLogin(Request &request)
{
    const LoginVerdict verdict =
        CheckLogin(m_options.clientSecret, request.query, request.lastHeader("timestamp"),
                   request.lastHeader("secretkey"), QDateTime::currentSecsSinceEpoch());
    if (!verdict.accepted)
        return request.json(envelope(401, verdict.reason), 401);

    rapidjson::StringBuffer buffer;
    JsonWriter w(buffer);
    w.StartObject();
    w.Key("code");
    w.Int(0);
    w.Key("message");
    w.String("ok");
    w.Key("data");
    w.StartObject();
    w.Key("token");
    writeString(w, issueToken());
    w.Key("username");
    writeString(w, verdict.username);
    w.EndObject();
    w.EndObject();
    request.json(finished(buffer));
}

bool DemoServer::serveHook(Request &request, const QString &id, Service service)
{
    if (id == u"html") {
        request.reply(200, kHtml, QByteArray(kHookPage));
        return true;
    }
    if (id == u"error500") {
        request.reply(500, kHtml, QByteArrayLiteral("<html><body><h1>500 Internal Server Error</h1></body></html>\n"));
        return true;
    }
    if (id == u"hang") {
        hang();
        return true;
    }
    if (id == u"badhash" && service == Service::TemplateHash) {
        request.json(envelope(0, QString::fromLatin1(kPathHash)));
        return true;
    }
    if (id == u"badhash" && service == Service::Template) {
        rapidjson::StringBuffer buffer;
        JsonWriter w(buffer);
        w.StartObject();
        w.Key("code");
        w.Int(0);
        w.Key("message");
        w.String("");
        w.Key("data");
        w.StartObject();
        w.Key("cReportBody");
        w.String(kMinimalTemplate);
        w.Key("cHash");
        w.String(kPathHash);
        w.EndObject();
        w.EndObject();
        request.json(finished(buffer));
        return true;
    }
    return false;
}

// Holds the request without an answer until the server stops, or the bound passes.
void DemoServer::hang()
{
    std::unique_lock lock(m_mutex);
    m_stopSignal.wait_for(lock, std::chrono::seconds(m_options.hangSeconds),
                          [this] { return m_stopping; });
}

// GET /erp-report/templateHash?token=T&iEtrId=N (or iMtrId=N), header "lang".
// Replies {"code":0,"message":HASH}; {"code":1,...} for an unknown template,
// {"code":401,...} for a token that was never issued.
void DemoServer::serveTemplateHash(Request &request)
{
    const std::optional<QByteArray> body = requestedTemplate(request, "templateHash", Service::TemplateHash);
    if (body)
        request.json(envelope(0, QString::fromLatin1(TemplateStore::hashOf(*body))));
}

// What the hash and the template services check first: a hook for the identifier, the
// token, the identifier, the template. Returns the template, or nothing once the request
// has had its reply.
std::optional<QByteArray> DemoServer::requestedTemplate(Request &request, const char *name, Service service)
{
    logServiceRequest(name, request);
    const std::optional<QString> id = request.identifier();
    if (id && serveHook(request, *id, service))
        return std::nullopt;
    if (!tokenAccepted(request.param(u"token"))) {
        request.json(tokenExpired());
        return std::nullopt;
    }
    if (!id) {
        request.json(envelope(1, QStringLiteral("请求参数不足, 需要: iEtrId 或 iMtrId")));
        return std::nullopt;
    }
    std::optional<QByteArray> body = m_templates.body(*id);
    if (!body)
        request.json(envelope(1, QStringLiteral("模板不存在")));
    return body;
}

// GET /erp-report/template?token=T&iEtrId=N (or iMtrId=N), header "lang".
// Replies {"code":0,"message":"","data":{"cReportBody":TEXT,"cHash":HASH}}; errors as
// for the hash service.
void DemoServer::serveTemplate(Request &request)
{
    const std::optional<QByteArray> body = requestedTemplate(request, "template", Service::Template);
    if (!body)
        return;

    rapidjson::StringBuffer buffer;
    JsonWriter w(buffer);
    w.StartObject();
    w.Key("code");
    w.Int(0);
    w.Key("message");
    w.String("");
    w.Key("data");
    w.StartObject();
    w.Key("cReportBody");
    writeString(w, *body);
    w.Key("cHash");
    writeString(w, TemplateStore::hashOf(*body));
    w.EndObject();
    w.EndObject();
    request.json(finished(buffer));
}

// POST /erp-report/save?token=T with the JSON body {"iEtrId":N,"cReportBody":TEXT}
// (or "iMtrId"). Makes TEXT the template's current version and replies
// {"code":0,"message":"保存成功"}; {"code":1,...} for a body it cannot use,
// {"code":401,...} for an unknown token.
void DemoServer::serveSave(Request &request)
{
    logServiceRequest("save", request);
    if (request.method != "POST")
        return request.json(envelope(1, QStringLiteral("请使用 POST 提交模板")), 405);
    const QByteArray body = request.readBody();
    {
        std::lock_guard lock(m_mutex);
        m_lastSave = body;
        m_haveLastSave = true;
    }

    // The client writes the identifier without quotes, so a hook word makes the body
    // invalid JSON: look for the hook in the text before parsing it.
    for (const char *member : {"\"iEtrId\":", "\"iMtrId\":"}) {
        const qsizetype at = body.indexOf(member);
        if (at < 0)
            continue;
        const qsizetype from = at + qsizetype(std::strlen(member));
        qsizetype to = from;
        while (to < body.size() && body.at(to) != ',' && body.at(to) != '}')
            ++to;
        QByteArray word = body.mid(from, to - from).trimmed();
        if (word.startsWith('"') && word.endsWith('"') && word.size() >= 2)
            word = word.mid(1, word.size() - 2);
        if (serveHook(request, QString::fromUtf8(word), Service::Save))
            return;
        break;
    }

    if (!tokenAccepted(request.param(u"token")))
        return request.json(tokenExpired());

    rapidjson::Document doc;
    doc.Parse<rapidjson::kParseValidateEncodingFlag>(body.constData(), size_t(body.size()));
    if (doc.HasParseError() || !doc.IsObject())
        return request.json(envelope(1, QStringLiteral("请求数据不是有效的 JSON 对象")));

    QString id;
    const char *idName = doc.HasMember("iEtrId") ? "iEtrId" : "iMtrId";
    if (doc.HasMember(idName)) {
        const rapidjson::Value &value = doc[idName];
        if (value.IsInt64())
            id = QString::number(value.GetInt64());
        else if (value.IsUint64())
            id = QString::number(value.GetUint64());
        else if (value.IsString())
            id = QString::fromUtf8(value.GetString(), value.GetStringLength());
    }
    if (id.isEmpty())
        return request.json(envelope(1, QStringLiteral("缺少模板编号 iEtrId 或 iMtrId")));
    if (!doc.HasMember("cReportBody") || !doc["cReportBody"].IsString())
        return request.json(envelope(1, QStringLiteral("缺少模板内容 cReportBody")));
    const rapidjson::Value &text = doc["cReportBody"];
    if (text.GetStringLength() == 0)
        return request.json(envelope(1, QStringLiteral("模板内容为空")));

    QString error;
    if (!m_templates.save(id, QByteArray(text.GetString(), qsizetype(text.GetStringLength())), &error))
        return request.json(envelope(1, error));
    request.json(envelope(0, QStringLiteral("保存成功")));
}

// GET /erp-report/last-save: the last body posted to the save service, as received;
// status 404 before the first one.
void DemoServer::serveLastSave(Request &request)
{
    std::unique_lock lock(m_mutex);
    if (!m_haveLastSave) {
        lock.unlock();
        return request.reply(404, kText, QByteArrayLiteral("no template was saved yet\n"));
    }
    const QByteArray body = m_lastSave;
    lock.unlock();
    request.reply(200, "application/octet-stream", body);
}

// GET /erp-report/log[?clear=1]: the requests that reached the hash, template and save
// services, oldest first, as [{"service":..,"method":..,"query":..,"lang":..|null}];
// "clear" empties the log after the reply is taken.
void DemoServer::serveLog(Request &request)
{
    QByteArray body = "[";
    {
        std::lock_guard lock(m_mutex);
        for (qsizetype i = 0; i < m_serviceLog.size(); ++i) {
            if (i > 0)
                body += ',';
            body += m_serviceLog[i];
        }
        if (QueryValue(request.items, u"clear"))
            m_serviceLog.clear();
    }
    body += ']';
    request.json(body);
}

void DemoServer::logServiceRequest(const char *service, Request &request)
{
    rapidjson::StringBuffer buffer;
    JsonWriter w(buffer);
    w.StartObject();
    w.Key("service");
    w.String(service);
    w.Key("method");
    writeString(w, request.method);
    w.Key("query");
    writeString(w, request.query);
    w.Key("lang");
    if (const char *lang = mg_get_header(request.conn, "lang"))
        w.String(lang);
    else
        w.Null();
    w.EndObject();
    std::lock_guard lock(m_mutex);
    m_serviceLog.append(finished(buffer));
    if (m_serviceLog.size() > kServiceLogLimit)
        m_serviceLog.removeFirst();
}

// GET /erp-report/list with the page's token: {"code":0,"data":[{"id":..,"name":..}]}.
void DemoServer::serveList(Request &request)
{
    if (!tokenAccepted(request.token()))
        return request.json(tokenExpired());
    rapidjson::StringBuffer buffer;
    JsonWriter w(buffer);
    w.StartObject();
    w.Key("code");
    w.Int(0);
    w.Key("message");
    w.String("");
    w.Key("data");
    w.StartArray();
    for (const TemplateEntry &entry : m_templates.entries()) {
        w.StartObject();
        w.Key("id");
        writeString(w, entry.id);
        w.Key("name");
        writeString(w, entry.name);
        w.Key("hasData");
        w.Bool(!entry.dataFile.isEmpty());
        w.EndObject();
    }
    w.EndArray();
    w.EndObject();
    request.json(finished(buffer));
}

// GET /erp-report/sample-data?iEtrId=N with the page's token: the sample report data of
// that template, as stored.
void DemoServer::serveSampleData(Request &request)
{
    if (!tokenAccepted(request.token()))
        return request.json(tokenExpired());
    const std::optional<QByteArray> data = m_templates.sampleData(request.identifier().value_or(QString()));
    if (!data)
        return request.json(envelope(1, QStringLiteral("没有示例数据")));
    request.json(*data);
}

namespace {

// What one upload request collected while CivetWeb read its multipart body.
struct UploadState
{
    std::function<QString(const QString &)> reserve; // name given → path reserved
    QStringList reserved;                            // paths created for this request
    QStringList stored;                              // paths written completely
    QList<std::pair<QString, QByteArray>> fields;    // plain form fields
    bool fieldStarted = false;
    qint64 bytes = 0;
};

int uploadFieldFound(const char *key, const char *filename, char *path, size_t pathlen, void *data)
{
    auto *state = static_cast<UploadState *>(data);
    // CivetWeb gives plain fields an empty file name rather than none, so a file input
    // left empty shows up as a plain field with an empty value.
    if (!filename || !*filename) {
        state->fields.append({QString::fromUtf8(key), QByteArray()});
        state->fieldStarted = true;
        return MG_FORM_FIELD_STORAGE_GET;
    }
    state->fieldStarted = false;
    const QByteArray target = QFile::encodeName(state->reserve(QString::fromUtf8(filename)));
    if (target.isEmpty() || size_t(target.size()) >= pathlen)
        return MG_FORM_FIELD_STORAGE_ABORT;
    state->reserved.append(QFile::decodeName(target));
    std::memcpy(path, target.constData(), size_t(target.size()) + 1);
    return MG_FORM_FIELD_STORAGE_STORE;
}

int uploadFieldGet(const char *, const char *value, size_t length, void *data)
{
    auto *state = static_cast<UploadState *>(data);
    if (state->fieldStarted && !state->fields.isEmpty()) {
        QByteArray &text = state->fields.last().second;
        const qsizetype room = kEchoedFieldLimit - text.size();
        if (room > 0)
            text.append(value, qMin(qsizetype(length), room));
    }
    return MG_FORM_FIELD_HANDLE_GET;
}

int uploadFieldStore(const char *path, long long size, void *data)
{
    auto *state = static_cast<UploadState *>(data);
    state->stored.append(QFile::decodeName(path));
    state->bytes += size;
    state->fieldStarted = false;
    return MG_FORM_FIELD_HANDLE_NEXT;
}

} // namespace

// POST /file/upload: a multipart/form-data body (each file part is stored) or any other
// body (stored as one file, named by the query's "name"). Replies
// {"code":0,"message":"","data":{"url":"/file/NAME","urls":[..],"size":N,
//  "contentType":<the request's Content-Type as sent>,"query":<its raw query>,
//  "fields":{<plain form fields>}}}, or {"code":1,"message":why}.
void DemoServer::serveUpload(Request &request)
{
    if (request.method != "POST")
        return request.json(envelope(1, QStringLiteral("请使用 POST 上传文件")), 405);
    const QString folder = QDir(m_options.dataFolder).absolutePath() + QStringLiteral("/files/");
    const QByteArray contentType = mg_get_header(request.conn, "Content-Type")
        ? QByteArray(mg_get_header(request.conn, "Content-Type")) : QByteArray();

    // Creates a new empty file for a name given by the sender, numbered when the name is
    // taken, so concurrent uploads never share a file.
    auto reserve = [this, folder](const QString &given) -> QString {
        const QString name = safeUploadName(given);
        std::lock_guard lock(m_mutex);
        for (int attempt = 0; attempt < 1000; ++attempt) {
            const QString candidate = attempt == 0 ? name : QStringLiteral("%1-%2").arg(++m_uploadCounter).arg(name);
            QFile file(folder + candidate);
            if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
                return file.fileName();
        }
        return {};
    };

    UploadState state;
    state.reserve = reserve;
    if (contentType.toLower().startsWith("multipart/form-data")) {
        mg_form_data_handler handler{&uploadFieldFound, &uploadFieldGet, &uploadFieldStore, &state};
        const int result = mg_handle_form_request(request.conn, &handler);
        if (result < 0) {
            for (const QString &path : std::as_const(state.reserved))
                QFile::remove(path);
            return request.json(envelope(1, QStringLiteral("上传数据无效")));
        }
        for (const QString &path : std::as_const(state.reserved)) {
            if (!state.stored.contains(path))
                QFile::remove(path);
        }
        if (state.stored.isEmpty())
            return request.json(envelope(1, QStringLiteral("没有上传文件")));
    } else {
        const QString path = reserve(QueryValue(request.items, u"name").value_or(QStringLiteral("upload.bin")));
        if (path.isEmpty())
            return request.json(envelope(1, QStringLiteral("无法保存文件")));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            QFile::remove(path);
            return request.json(envelope(1, QStringLiteral("无法保存文件")));
        }
        char chunk[16384];
        for (;;) {
            const int n = mg_read(request.conn, chunk, sizeof chunk);
            if (n <= 0)
                break;
            if (file.write(chunk, n) != n) {
                file.close();
                QFile::remove(path);
                return request.json(envelope(1, QStringLiteral("无法保存文件")));
            }
            state.bytes += n;
        }
        file.close();
        if (state.bytes == 0) {
            QFile::remove(path);
            return request.json(envelope(1, QStringLiteral("没有上传数据")));
        }
        state.stored.append(path);
    }

    rapidjson::StringBuffer buffer;
    JsonWriter w(buffer);
    w.StartObject();
    w.Key("code");
    w.Int(0);
    w.Key("message");
    w.String("");
    w.Key("data");
    w.StartObject();
    QStringList urls;
    for (const QString &path : std::as_const(state.stored))
        urls.append(QStringLiteral("/file/")
                    + QString::fromLatin1(QUrl::toPercentEncoding(QFileInfo(path).fileName())));
    w.Key("url");
    writeString(w, urls.first());
    w.Key("urls");
    w.StartArray();
    for (const QString &url : std::as_const(urls))
        writeString(w, url);
    w.EndArray();
    w.Key("size");
    w.Int64(state.bytes);
    w.Key("contentType");
    writeString(w, contentType);
    w.Key("query");
    writeString(w, request.query);
    w.Key("fields");
    w.StartObject();
    for (const auto &[name, value] : std::as_const(state.fields)) {
        writeString(w, name);
        writeString(w, value);
    }
    w.EndObject();
    w.EndObject();
    w.EndObject();
    request.json(finished(buffer));
}

// GET /file/PATH: an uploaded file of the data folder, else an image of the templates
// folder's images/; status 404 for anything else, ".." and empty parts included.
void DemoServer::serveFile(Request &request, const QString &relativePath)
{
    const QString dataFolder = QDir(m_options.dataFolder).absolutePath() + QStringLiteral("/files/");
    const QString imageFolder = QDir(m_options.templatesFolder).absolutePath() + QStringLiteral("/images/");
    for (const QString &folder : {dataFolder, imageFolder}) {
        const QString path = pathBelow(folder, relativePath);
        if (!path.isEmpty() && QFileInfo(path).isFile()) {
            // Uploaded files come from anyone who can reach the upload: a page among them
            // must not run as this origin, which the client trusts.
            mg_send_mime_file2(request.conn, QFile::encodeName(path).constData(), nullptr,
                               "Content-Security-Policy: sandbox\r\n"
                               "X-Content-Type-Options: nosniff\r\n");
            return;
        }
    }
    request.reply(404, kText, QByteArrayLiteral("404 未找到文件\n"));
}

// GET /ac/FILE: the pages of the web application.
void DemoServer::serveWeb(Request &request, const QString &relativePath)
{
    const QString path = pathBelow(QDir(m_options.webFolder).absolutePath() + QLatin1Char('/'), relativePath);
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return request.reply(404, kText, QByteArrayLiteral("404 未找到页面\n"));
    const QString suffix = QFileInfo(path).suffix().toLower();
    const char *type = suffix == u"html" ? kHtml
        : suffix == u"js"                ? "text/javascript; charset=utf-8"
        : suffix == u"css"               ? "text/css; charset=utf-8"
                                         : nullptr;
    mg_send_mime_file(request.conn, QFile::encodeName(path).constData(), type);
}

// GET /ac/config.js: where the pages find the client's local service.
void DemoServer::serveConfigScript(Request &request)
{
    rapidjson::StringBuffer buffer;
    JsonWriter w(buffer);
    w.StartObject();
    w.Key("service");
    writeString(w, m_options.serviceUrl);
    w.EndObject();
    request.reply(200, "text/javascript; charset=utf-8",
                  "window.KOVRA_DEMO = " + finished(buffer) + ";\n");
}

bool DemoServer::tokenAccepted(const QString &token) const
{
    if (token.isEmpty())
        return false;
    std::lock_guard lock(m_mutex);
    return m_tokens.contains(token) || m_options.fixedTokens.contains(token);
}

QString DemoServer::issueToken()
{
    quint32 words[4];
    QRandomGenerator::system()->fillRange(words);
    const QString token = QString::fromLatin1(
        QByteArray(reinterpret_cast<const char *>(words), sizeof words).toHex());
    std::lock_guard lock(m_mutex);
    m_tokens.insert(token);
    return token;
}

} // namespace kovra::demo
