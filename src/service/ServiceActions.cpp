#include "ServiceActions.h"

#include "Envelope.h"

#include "ErpClient.h"
#include "Error.h"
#include "Paths.h"
#include "PrintQueues.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <chrono>
#include <limits>
#include <optional>

namespace kovra {

// The action table: paths compare without regard to case, in this order.
const ServiceActions::Action ServiceActions::kActions[] = {
    {u"/design", &ServiceActions::design},
    {u"/preview", &ServiceActions::preview},
    {u"/print", &ServiceActions::print},
    {u"/cache/put", &ServiceActions::cachePut},
    {u"/cache/get", &ServiceActions::cacheGet},
    {u"/cache/delete", &ServiceActions::cacheDelete},
    {u"/file/upload", &ServiceActions::fileUpload},
    {u"/printers", &ServiceActions::printers},
    {u"/jobs", &ServiceActions::jobs},
};

namespace {

// A whole number from `min` to `max` written in plain digits; nothing otherwise.
std::optional<int> plainNumber(const QString &text, int min, int max)
{
    if (text.isEmpty() || text.size() > 9)
        return std::nullopt;
    for (QChar c : text) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
    }
    const int n = text.toInt();
    if (n < min || n > max)
        return std::nullopt;
    return n;
}

// The printer and job choices of a /print request, checked against the print queues
// before anything is fetched. A request that makes none gets an empty PrintRequest.
PrintRequest printChoices(const RequestView &request)
{
    PrintRequest choice;
    const auto has = [&](const char *name) { return request.VarExists(QString::fromLatin1(name)); };
    const auto value = [&](const char *name) { return request.VarAsString(QString::fromLatin1(name)); };

    if (has("copies")) {
        const std::optional<int> copies = plainNumber(value("copies").trimmed(), 1, 999);
        if (!copies)
            throw Error(QStringLiteral("份数 (copies) 须为 1 到 999 之间的整数: ") + value("copies"));
        choice.copies = *copies;
    }
    if (has("duplex")) {
        const QString duplex = value("duplex");
        if (duplex == QStringLiteral("one-sided"))
            choice.sides = QStringLiteral("one-sided");
        else if (duplex == QStringLiteral("long-edge"))
            choice.sides = QStringLiteral("two-sided-long-edge");
        else if (duplex == QStringLiteral("short-edge"))
            choice.sides = QStringLiteral("two-sided-short-edge");
        else
            throw Error(QStringLiteral("双面打印 (duplex) 须为 one-sided, long-edge 或 short-edge: ") + duplex);
    }
    std::optional<PrintQueueInfo> queue;
    if (has("printer")) {
        const QString name = value("printer");
        queue = FindPrintQueue(name);
        if (!queue)
            throw Error(QStringLiteral("打印机不存在: ") + name);
        choice.printer = queue->name;
    }
    if (has("tray")) {
        const QString tray = value("tray");
        if (!queue) {
            const QString defaultName = DefaultPrintQueue();
            if (defaultName.isEmpty())
                throw Error(QStringLiteral("没有默认打印机, 无法选择纸盒: ") + tray);
            queue = FindPrintQueue(defaultName);
            if (!queue)
                throw Error(QStringLiteral("打印机不存在: ") + defaultName);
        }
        if (!queue->trays.contains(tray))
            throw Error(QStringLiteral("打印机 %1 没有纸盒: %2").arg(queue->name, tray));
        choice.tray = tray;
    }
    return choice;
}

QJsonArray jsonStrings(const QStringList &list)
{
    return QJsonArray::fromStringList(list);
}

QString compact(const QJsonObject &o)
{
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

} // namespace

ServiceConfig ServiceConfig::fromSettings(const Settings &settings)
{
    ServiceConfig config;
    config.settings = settings;
    config.dataFolder = PublicU::AppDataFolder();
    return config;
}

bool ServiceConfig::applyArguments(const QStringList &arguments, QString *error)
{
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &arg = arguments.at(i);
        QString name = arg;
        QString value;
        const qsizetype eq = arg.indexOf(QLatin1Char('='));
        if (arg.startsWith(QStringLiteral("--")) && eq > 0) {
            name = arg.left(eq);
            value = arg.mid(eq + 1);
        } else if ((arg == QStringLiteral("--port") || arg == QStringLiteral("--bind"))) {
            if (i + 1 >= arguments.size()) {
                *error = arg + QStringLiteral(" needs a value");
                return false;
            }
            value = arguments.at(++i);
        }
        if (name == QStringLiteral("--port")) {
            bool ok = false;
            const int port = value.toInt(&ok);
            if (!ok || port < 0 || port > 65535) {
                *error = QStringLiteral("--port needs a number from 0 to 65535, not \"%1\"").arg(value);
                return false;
            }
            settings.servicePort = port;
        } else if (name == QStringLiteral("--bind")) {
            QStringList addresses;
            for (const QString &a : value.split(QLatin1Char(','), Qt::SkipEmptyParts))
                addresses.append(a.trimmed());
            if (addresses.isEmpty()) {
                *error = QStringLiteral("--bind needs an address");
                return false;
            }
            settings.bindAddresses = addresses;
        }
    }
    return true;
}

ServiceActions::ServiceActions(ServiceConfig config, ReportJobSink &sink, std::shared_ptr<ErpClient> erp)
    : m_config(std::move(config))
    , m_sink(sink)
    , m_erp(erp ? std::move(erp) : std::make_shared<ErpClient>(ErpClient::fromSettings(m_config.settings)))
    , m_origins(m_config.settings.candidateHosts, m_config.settings.trustedOrigins)
{
    if (!m_config.dataFolder.endsWith(QLatin1Char('/')))
        m_config.dataFolder += QLatin1Char('/');
    // Cache files, template copies and downloaded images all go here.
    EnsureFolder(m_config.dataFolder);
    // A client killed while writing leaves the write's temporary file behind (the old
    // content stays under the real name); nothing else ever opens it.
    RemoveInterruptedWrites(m_config.dataFolder);
    RemoveInterruptedWrites(m_config.dataFolder + QStringLiteral("images/"), 600, ImageResolver::imageEndings());
}

ServiceActions::~ServiceActions() = default;

QByteArray ServiceActions::handle(const RequestView &request)
{
    QString refusal;
    if (!m_origins.allows(request, &refusal))
        return ErrorReply(refusal);
    try {
        return ProcessAction(request);
    } catch (const Error &e) {
        return ErrorReply(e.message());
    } catch (const std::bad_alloc &) {
        return ErrorReply(QStringLiteral("内存不足"));
    } catch (const std::exception &e) {
        return ErrorReply(QString::fromLocal8Bit(e.what()));
    } catch (...) {
        return ErrorReply(QStringLiteral("内部错误"));
    }
}

QByteArray ServiceActions::ProcessAction(const RequestView &request)
{
    for (const Action &action : kActions) {
        if (request.document.compare(QStringView(action.path), Qt::CaseInsensitive) == 0)
            return (this->*action.handler)(request);
    }
    throw Error(QStringLiteral("暂不支持请求:") + request.document);
}

// /design, /preview, /print
//   iEtrId or iMtrId  template identifier (iEtrId wins when both are given)
//   token, data, getReportURL   always; saveReportURL for /design; lang optional;
//   silent=true       /print only: print without dialog and progress window
// Replies: {"code": 0} once the report is handed over; the busy reply while a report
//   window is active; errors "请求参数不足", "请求参数不足, 需要: saveReportURL",
//   "下载报表模板失败。", "报表排队等待超时 (N 秒), 请稍后再试" (no turn for the hand-over
//   within [report] queueWait), and those of the data, the template service and the
//   template. Pictures that cannot be had are left out of the report.
// /print only, each optional (without them the queue's and the dialog's own settings):
//   printer=NAME      a CUPS queue; error "打印机不存在: NAME" for one that is not there
//   copies=N          1 to 999
//   duplex=one-sided|long-edge|short-edge
//   tray=SOURCE       a media source the queue lists (/printers "trays")
//   wait=true         reply once the job is with the print queue: {"code": 0,"data":{"job":ID}};
//                     "打印已取消" when the user cancels the print dialog or a dialog page;
//                     the job's own error when it fails; after [report] printWait seconds
//                     {"code": 0,"message":"打印任务仍在等待用户操作","data":{"job":null}}
QByteArray ServiceActions::design(const RequestView &request)
{
    return report(request, ReportMode::Design);
}

QByteArray ServiceActions::preview(const RequestView &request)
{
    return report(request, ReportMode::Preview);
}

QByteArray ServiceActions::print(const RequestView &request)
{
    return report(request, ReportMode::Print);
}

QByteArray ServiceActions::report(const RequestView &request, ReportMode mode)
{
    const auto has = [&](const char *name) { return request.VarExists(QString::fromLatin1(name)); };
    const auto value = [&](const char *name) { return request.VarAsString(QString::fromLatin1(name)); };

    if (!(has("iEtrId") || has("iMtrId")) || !has("token") || !has("data") || !has("getReportURL"))
        throw Error(QStringLiteral("请求参数不足"));
    const QString token = value("token");
    m_token.set(token);
    if (m_sink.reportWindowActive())
        return BusyReply();
    if (mode == ReportMode::Design && !has("saveReportURL"))
        throw Error(QStringLiteral("请求参数不足, 需要: saveReportURL"));
    PrintRequest choices;
    const bool wait = mode == ReportMode::Print && value("wait") == QStringLiteral("true");
    if (mode == ReportMode::Print)
        choices = printChoices(request);

    // Everything that waits on a server happens here, on this request's own thread and
    // before it queues: the data, the template and the images. A server that hangs stalls
    // only the request that named it.
    auto job = std::make_shared<ReportJob>();
    job->mode = mode;
    job->silent = mode == ReportMode::Print && value("silent") == QStringLiteral("true");
    job->token = token;
    job->currentToken = [this] { return m_token.get(); };
    job->print = choices;
    std::shared_ptr<ReportOutcomeSlot> outcome;
    if (wait) {
        outcome = std::make_shared<ReportOutcomeSlot>();
        job->outcome = outcome;
    }
    HTTPGetFileOptions downloads;
    downloads.sizeLimit = m_config.settings.imageLimit;
    downloads.connectTimeout = m_erp->timeouts().connect;
    downloads.timeout = m_erp->timeouts().transfer;
    job->images = std::make_unique<ImageResolver>(m_config.settings.uploadFolder, m_config.dataFolder, downloads);
    job->data = std::make_unique<ReportData>(job->images.get());
    job->data->parseReportData(value("data"));

    // The addresses carry the identifier as the page wrote it, unencoded.
    const QString getReportURL = value("getReportURL");
    QString identifier;
    if (has("iEtrId")) {
        job->etrId = value("iEtrId");
        identifier = QStringLiteral("iEtrId=") + job->etrId;
    } else {
        job->mtrId = value("iMtrId");
        identifier = QStringLiteral("iMtrId=") + job->mtrId;
    }
    const QString url = getReportURL + QStringLiteral("?token=") + token + QLatin1Char('&') + identifier;
    const QString hashUrl = getReportURL + QStringLiteral("Hash?token=") + token + QLatin1Char('&') + identifier;

    std::optional<ReportTemplate> loaded = GetReportFile(*m_erp, url, hashUrl, value("lang"), m_config.dataFolder);
    if (!loaded)
        throw Error(QStringLiteral("下载报表模板失败。"));
    job->reportTemplate = std::move(*loaded);
    job->saveReportURL = value("saveReportURL");

    job->images->prefetch(job->data->imageAddresses());
    // Preparing the report finds the pictures fetched above and never downloads.
    job->images->stopDownloads();

    {
        // The hand-over, one request at a time, for a limited wait.
        std::unique_lock<std::timed_mutex> lock(m_reportLock, std::chrono::seconds(m_config.settings.reportQueueWaitSec));
        if (!lock.owns_lock())
            throw Error(QStringLiteral("报表排队等待超时 (%1 秒), 请稍后再试").arg(m_config.settings.reportQueueWaitSec));
        m_sink.submit(std::move(job));
    }
    if (!outcome)
        return SuccessReply();

    const std::optional<ReportOutcome> end = outcome->wait(std::chrono::seconds(m_config.settings.printWaitSec));
    if (!end)
        return MessageDataReply(QStringLiteral("打印任务仍在等待用户操作"), QStringLiteral("{\"job\":null}"));
    if (!end->error.isEmpty())
        throw Error(end->error);
    if (end->cancelled)
        throw Error(QStringLiteral("打印已取消"));
    if (end->printJob <= 0)
        throw Error(QStringLiteral("打印任务未交给打印队列"));
    return DataReply(compact(QJsonObject{{QStringLiteral("job"), end->printJob}}));
}

QString ServiceActions::cacheFile(const QString &key) const
{
    // The key becomes a file name in the data folder: nothing that could reach elsewhere.
    if (!IsPlainFileName(key))
        throw Error(QStringLiteral("无效的 key"));
    return m_config.dataFolder + key + QStringLiteral(".json");
}

std::mutex &ServiceActions::cacheLock(const QString &key)
{
    return m_cacheLocks[qHash(key) % std::size(m_cacheLocks)];
}

// /cache/put?key=K   body: the text to keep (not form-encoded)
// Replies: {"code": 0}; errors "请求参数不足, 需要: key ", "请求参数不足, 需要数据体。",
//   "无效的 key", or the file's error.
QByteArray ServiceActions::cachePut(const RequestView &request)
{
    if (!request.VarExists(QStringLiteral("key")))
        throw Error(QStringLiteral("请求参数不足, 需要: key "));
    if (request.body.isEmpty())
        throw Error(QStringLiteral("请求参数不足, 需要数据体。"));
    const QString key = request.VarAsString(QStringLiteral("key"));
    const QString path = cacheFile(key);
    EnsureFolder(m_config.dataFolder);
    std::lock_guard<std::mutex> lock(cacheLock(key));
    // Written aside and renamed, so a reader sees the old text or the new one, never half.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(request.body) != request.body.size() || !file.commit())
        throw Error(QStringLiteral("无法写入缓存文件 %1: %2")
                        .arg(key + QStringLiteral(".json"), WithoutFolders(file.errorString())));
    return SuccessReply();
}

// /cache/get?key=K
// Replies: {"code": 0,"data":<the stored text>}; errors "请求参数不足, 需要: key",
//   "无效的 key", "无数据", or the file's error.
QByteArray ServiceActions::cacheGet(const RequestView &request)
{
    if (!request.VarExists(QStringLiteral("key")))
        throw Error(QStringLiteral("请求参数不足, 需要: key"));
    QFile file(cacheFile(request.VarAsString(QStringLiteral("key"))));
    // Opened first and asked about after: a delete between a check and the open would
    // otherwise turn "no data" into a read error. A file that is back after a failed open
    // was put again in between; it is read on the next attempt.
    for (int attempt = 1;; ++attempt) {
        if (file.open(QIODevice::ReadOnly))
            return DataReply(QString::fromUtf8(file.readAll()));
        if (!file.exists())
            throw Error(QStringLiteral("无数据"));
        if (attempt == 3)
            throw Error(QStringLiteral("无法读取缓存文件 %1: %2")
                            .arg(QFileInfo(file.fileName()).fileName(), WithoutFolders(file.errorString())));
    }
}

// /cache/delete?key=K
// Replies: {"code": 0} whether or not the key was stored; errors
//   "请求参数不足, 需要: key", "无效的 key".
QByteArray ServiceActions::cacheDelete(const RequestView &request)
{
    if (!request.VarExists(QStringLiteral("key")))
        throw Error(QStringLiteral("请求参数不足, 需要: key"));
    const QString key = request.VarAsString(QStringLiteral("key"));
    const QString path = cacheFile(key);
    std::lock_guard<std::mutex> lock(cacheLock(key));
    QFile::remove(path);
    return SuccessReply();
}

// /file/upload?fastHost=H[&compress=C]   body: the file as the page sends it
// POSTs the body unchanged, with the request's content type and charset, to
// H + "/file/upload" (+ "?compress=" + C) and replies with the file server's body
// unchanged. Errors "请求参数不足, 需要数据体。" and the transfer's.
QByteArray ServiceActions::fileUpload(const RequestView &request)
{
    if (request.body.isEmpty())
        throw Error(QStringLiteral("请求参数不足, 需要数据体。"));
    QString target = request.VarAsString(QStringLiteral("fastHost")) + QStringLiteral("/file/upload");
    if (request.VarExists(QStringLiteral("compress")))
        target += QStringLiteral("?compress=") + request.VarAsString(QStringLiteral("compress"));
    QByteArray contentType = request.contentType;
    if (!request.charset.isEmpty())
        contentType += (contentType.isEmpty() ? "" : "; ") + QByteArray("charset=") + request.charset;
    return m_erp->post(target, request.body, contentType);
}

// /printers
// Replies: {"code": 0,"data":{"default":NAME or null,"printers":[{"name","default","state"
//   ("idle", "printing" or "stopped"),"reasons":[...],"message","accepting","media":[...],
//   "trays":[...],"sides":[...]}]}}; error "无法查询打印服务 (CUPS): ..." when the print
//   system cannot be asked.
QByteArray ServiceActions::printers(const RequestView &)
{
    QJsonArray list;
    QString defaultName;
    for (const PrintQueueInfo &q : ListPrintQueues()) {
        if (q.isDefault)
            defaultName = q.name;
        list.append(QJsonObject{
            {QStringLiteral("name"), q.name},
            {QStringLiteral("default"), q.isDefault},
            {QStringLiteral("state"), q.state},
            {QStringLiteral("reasons"), jsonStrings(q.reasons)},
            {QStringLiteral("message"), q.message},
            {QStringLiteral("accepting"), q.accepting},
            {QStringLiteral("media"), jsonStrings(q.mediaSizes)},
            {QStringLiteral("trays"), jsonStrings(q.trays)},
            {QStringLiteral("sides"), jsonStrings(q.sides)},
        });
    }
    QJsonObject data{{QStringLiteral("printers"), list}};
    data.insert(QStringLiteral("default"), defaultName.isEmpty() ? QJsonValue() : QJsonValue(defaultName));
    return DataReply(compact(data));
}

// /jobs?id=N   a job this client handed to the print queue (the "job" of /print wait=true)
// Replies: {"code": 0,"data":{"job":N,"state":S,"printer":NAME,"reasons":[...]}}, S one of
//   "pending", "held", "printing", "completed", "stopped", "cancelled", "aborted"; a stopped
//   job (or one waiting on a stopped queue) adds "reason": the queue's message, or its
//   state reasons. Errors "请求参数不足, 需要: id", "没有此打印任务: N" (also for jobs of
//   other programs and users: pages see only this client's jobs).
QByteArray ServiceActions::jobs(const RequestView &request)
{
    if (!request.VarExists(QStringLiteral("id")))
        throw Error(QStringLiteral("请求参数不足, 需要: id"));
    const QString text = request.VarAsString(QStringLiteral("id"));
    const std::optional<int> id = plainNumber(text.trimmed(), 1, std::numeric_limits<int>::max());
    const std::optional<PrintJobInfo> job = id && IsOwnPrintJob(*id) ? PrintJobStatus(*id) : std::nullopt;
    if (!job)
        throw Error(QStringLiteral("没有此打印任务: ") + text);
    QJsonObject data{
        {QStringLiteral("job"), job->id},
        {QStringLiteral("state"), job->state},
        {QStringLiteral("printer"), job->printer},
        {QStringLiteral("reasons"), jsonStrings(job->reasons)},
    };
    if (job->state == QStringLiteral("stopped")) {
        data.insert(QStringLiteral("reason"), job->printerMessage.isEmpty() ? job->printerReasons.join(QStringLiteral(", "))
                                                                             : job->printerMessage);
        data.insert(QStringLiteral("printerReasons"), jsonStrings(job->printerReasons));
    }
    return DataReply(compact(data));
}

} // namespace kovra
