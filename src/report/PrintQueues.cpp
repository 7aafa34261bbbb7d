/*
 * Queries and feeds the local CUPS scheduler over IPP. Each request names the user and goes out
 * through cupsDoRequest on the default connection. The printer groups of the response are read
 * into PrintQueueInfo, and job attributes into PrintJobInfo. A "not found" status means no queue
 * or no job; any other failure throws Error carrying the CUPS error text. Submitted job ids go
 * into a mutex-guarded set that IsOwnPrintJob reads. PrintJobStatus makes a second request for the
 * job's queue and merges its reasons and state in.
 */
#include "PrintQueues.h"

#include "Error.h"

#include <cups/cups.h>

#include <mutex>
#include <set>

namespace kovra {

namespace {

QString lastCupsError()
{
    return QString::fromUtf8(cupsLastErrorString());
}

[[noreturn]] void throwSchedulerError()
{
    throw Error(QStringLiteral("无法查询打印服务 (CUPS): %1").arg(lastCupsError()));
}

// A null attribute gives an empty list, and null values are skipped. With dropNone the "none"
// keyword is left out, so an empty list means no reasons.
QStringList strings(ipp_attribute_t *attr, bool dropNone = false)
{
    QStringList out;
    if (!attr)
        return out;
    for (int i = 0, n = ippGetCount(attr); i < n; ++i) {
        const char *value = ippGetString(attr, i, nullptr);
        if (value && !(dropNone && qstrcmp(value, "none") == 0))
            out.append(QString::fromUtf8(value));
    }
    return out;
}

// Any state but processing or stopped, including IPP's idle, reads as "idle".
QString printerStateName(int state)
{
    switch (state) {
    case IPP_PSTATE_PROCESSING:
        return QStringLiteral("printing");
    case IPP_PSTATE_STOPPED:
        return QStringLiteral("stopped");
    default:
        return QStringLiteral("idle");
    }
}

// Unknown states read as "pending", including 0, which PrintJobStatus uses when job-state is
// absent.
QString jobStateName(int state)
{
    switch (state) {
    case IPP_JSTATE_PENDING:
        return QStringLiteral("pending");
    case IPP_JSTATE_HELD:
        return QStringLiteral("held");
    case IPP_JSTATE_PROCESSING:
        return QStringLiteral("printing");
    case IPP_JSTATE_STOPPED:
        return QStringLiteral("stopped");
    case IPP_JSTATE_CANCELED:
        return QStringLiteral("cancelled");
    case IPP_JSTATE_ABORTED:
        return QStringLiteral("aborted");
    case IPP_JSTATE_COMPLETED:
        return QStringLiteral("completed");
    default:
        return QStringLiteral("pending");
    }
}

// Both printer queries request exactly this list. readPrinter reads each of them, so a new
// attribute needs a branch there too.
const char *const kPrinterAttributes[] = {
    "printer-name",  "printer-state",   "printer-state-reasons",  "printer-state-message",
    "printer-is-accepting-jobs", "media-supported", "media-source-supported", "sides-supported",
    "media-default",
};

ipp_t *newRequest(ipp_op_t op)
{
    ipp_t *request = ippNewRequest(op);
    // cupsUser is the requesting user the scheduler checks.
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    return request;
}

// Reads the printer attributes of the group that starts at `attr`; returns the attribute
// after the group.
ipp_attribute_t *readPrinter(ipp_t *response, ipp_attribute_t *attr, PrintQueueInfo *queue)
{
    // The walk stops at the first attribute of another group, the separator or the next printer,
    // and hands that attribute back. ippNextAttribute advances the response's own cursor, so
    // `attr` must be the attribute the cursor stands on. Names not listed are ignored.
    for (; attr && ippGetGroupTag(attr) == IPP_TAG_PRINTER; attr = ippNextAttribute(response)) {
        const char *name = ippGetName(attr);
        if (!name)
            continue;
        const QByteArray n(name);
        if (n == "printer-name")
            queue->name = QString::fromUtf8(ippGetString(attr, 0, nullptr));
        else if (n == "printer-state")
            queue->state = printerStateName(ippGetInteger(attr, 0));
        else if (n == "printer-state-reasons")
            queue->reasons = strings(attr, true);
        else if (n == "printer-state-message")
            queue->message = QString::fromUtf8(ippGetString(attr, 0, nullptr));
        else if (n == "printer-is-accepting-jobs")
            queue->accepting = ippGetBoolean(attr, 0) != 0;
        else if (n == "media-default")
            queue->mediaDefault = QString::fromUtf8(ippGetString(attr, 0, nullptr));
        else if (n == "media-supported")
            queue->mediaSizes = strings(attr);
        else if (n == "media-source-supported")
            queue->trays = strings(attr);
        else if (n == "sides-supported")
            queue->sides = strings(attr);
    }
    return attr;
}

// The queue's attributes by Get-Printer-Attributes; nothing when the scheduler has no
// such queue.
std::optional<PrintQueueInfo> printerAttributes(const QString &name)
{
    // The queue name becomes the path /printers/NAME of a URI on localhost.
    char uri[HTTP_MAX_URI];
    httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", 0, "/printers/%s",
                     name.toUtf8().constData());
    ipp_t *request = newRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
    ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                  int(std::size(kPrinterAttributes)), nullptr, kPrinterAttributes);
    // cupsDoRequest frees the request itself. The response belongs to this function and is deleted
    // on every path.
    ipp_t *response = cupsDoRequest(CUPS_HTTP_DEFAULT, request, "/");
    if (!response) {
        if (cupsLastError() == IPP_STATUS_ERROR_NOT_FOUND)
            return std::nullopt;
        throwSchedulerError();
    }
    // Statuses above successful-ok-conflicting-attributes are errors. The successful variants,
    // such as ignored or substituted attributes, are still read.
    if (ippGetStatusCode(response) > IPP_STATUS_OK_CONFLICTING) {
        const bool missing = ippGetStatusCode(response) == IPP_STATUS_ERROR_NOT_FOUND;
        ippDelete(response);
        if (missing)
            return std::nullopt;
        throwSchedulerError();
    }
    PrintQueueInfo queue;
    ipp_attribute_t *attr = ippFirstAttribute(response);
    // This skips the operation-attributes group that comes before the printer group.
    while (attr && ippGetGroupTag(attr) != IPP_TAG_PRINTER)
        attr = ippNextAttribute(response);
    readPrinter(response, attr, &queue);
    ippDelete(response);
    // A response without printer-name counts as no queue.
    if (queue.name.isEmpty())
        return std::nullopt;
    // This asks the scheduler once more, for its default destination.
    queue.isDefault = queue.name.compare(DefaultPrintQueue(), Qt::CaseInsensitive) == 0;
    return queue;
}

std::mutex g_ownJobsLock;
std::set<int> g_ownJobs;

} // namespace

QString DefaultPrintQueue()
{
    // A null name asks for the default destination.
    cups_dest_t *dest = cupsGetNamedDest(CUPS_HTTP_DEFAULT, nullptr, nullptr);
    if (!dest)
        return QString();
    const QString name = QString::fromUtf8(dest->name);
    cupsFreeDests(1, dest);
    return name;
}

std::vector<PrintQueueInfo> ListPrintQueues()
{
    ipp_t *request = newRequest(IPP_OP_CUPS_GET_PRINTERS);
    ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                  int(std::size(kPrinterAttributes)), nullptr, kPrinterAttributes);
    ipp_t *response = cupsDoRequest(CUPS_HTTP_DEFAULT, request, "/");
    std::vector<PrintQueueInfo> queues;
    if (!response) {
        // A scheduler without any queue answers "not found".
        if (cupsLastError() == IPP_STATUS_ERROR_NOT_FOUND)
            return queues;
        throwSchedulerError();
    }
    if (ippGetStatusCode(response) > IPP_STATUS_OK_CONFLICTING) {
        const bool none = ippGetStatusCode(response) == IPP_STATUS_ERROR_NOT_FOUND;
        ippDelete(response);
        if (none)
            return queues;
        throwSchedulerError();
    }
    // The default is fetched once, not once for each queue.
    const QString defaultQueue = DefaultPrintQueue();
    ipp_attribute_t *attr = ippFirstAttribute(response);
    // readPrinter already returns the attribute after its group, so the cursor is advanced here
    // only for attributes outside printer groups, such as separators.
    while (attr) {
        if (ippGetGroupTag(attr) != IPP_TAG_PRINTER) {
            attr = ippNextAttribute(response);
            continue;
        }
        PrintQueueInfo queue;
        attr = readPrinter(response, attr, &queue);
        if (!queue.name.isEmpty()) {
            queue.isDefault = queue.name.compare(defaultQueue, Qt::CaseInsensitive) == 0;
            queues.push_back(std::move(queue));
        }
    }
    ippDelete(response);
    return queues;
}

std::optional<PrintQueueInfo> FindPrintQueue(const QString &name)
{
    // Queue names are plain: anything else is no queue of ours (and never reaches a URI).
    if (name.isEmpty() || name.size() > 127)
        return std::nullopt;
    for (QChar c : name) {
        // "Office_A4" passes; "a b", "x/y" and control characters are refused before any URI is
        // built.
        if (c.unicode() <= 0x20 || c == u'/' || c == u'#' || c == u'\\' || c == u'?' || c == u'\'' || c == u'"'
            || c.unicode() == 0x7f)
            return std::nullopt;
    }
    return printerAttributes(name);
}

int SubmitPrintFile(const QString &queue, const QString &pdfFile, const QString &title,
                    const PrintJobOptions &options, QString *error)
{
    cups_option_t *cupsOptions = nullptr;
    int count = 0;
    // cupsAddOption may reallocate the array and returns the new count, so both are carried into
    // the next call.
    for (const auto &option : options)
        count = cupsAddOption(option.first.constData(), option.second.constData(), count, &cupsOptions);
    // The file path is encoded in the local 8-bit encoding; the queue name and title are sent as
    // UTF-8.
    const int id = cupsPrintFile2(CUPS_HTTP_DEFAULT, queue.toUtf8().constData(), pdfFile.toLocal8Bit().constData(),
                                  title.toUtf8().constData(), count, cupsOptions);
    cupsFreeOptions(count, cupsOptions);
    if (id <= 0) {
        if (error)
            *error = lastCupsError();
        return 0;
    }
    // Only failed submissions stay out of the set; the lock covers just the insertion.
    std::lock_guard<std::mutex> lock(g_ownJobsLock);
    g_ownJobs.insert(id);
    return id;
}

bool IsOwnPrintJob(int id)
{
    std::lock_guard<std::mutex> lock(g_ownJobsLock);
    return g_ownJobs.count(id) != 0;
}

std::optional<PrintJobInfo> PrintJobStatus(int id)
{
    if (id <= 0)
        return std::nullopt;
    ipp_t *request = newRequest(IPP_OP_GET_JOB_ATTRIBUTES);
    // The job is named by the scheduler's root URI plus job-id.
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, "ipp://localhost/");
    ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", id);
    static const char *const kJobAttributes[] = {"job-state", "job-state-reasons", "job-printer-uri"};
    ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                  int(std::size(kJobAttributes)), nullptr, kJobAttributes);
    ipp_t *response = cupsDoRequest(CUPS_HTTP_DEFAULT, request, "/");
    if (!response) {
        if (cupsLastError() == IPP_STATUS_ERROR_NOT_FOUND)
            return std::nullopt;
        throwSchedulerError();
    }
    if (ippGetStatusCode(response) > IPP_STATUS_OK_CONFLICTING) {
        const bool missing = ippGetStatusCode(response) == IPP_STATUS_ERROR_NOT_FOUND;
        ippDelete(response);
        if (missing)
            return std::nullopt;
        throwSchedulerError();
    }
    PrintJobInfo job;
    job.id = id;
    // A missing job-state leaves 0, which reads as "pending".
    int state = 0;
    if (ipp_attribute_t *a = ippFindAttribute(response, "job-state", IPP_TAG_ENUM))
        state = ippGetInteger(a, 0);
    job.state = jobStateName(state);
    job.reasons = strings(ippFindAttribute(response, "job-state-reasons", IPP_TAG_KEYWORD), true);
    if (ipp_attribute_t *a = ippFindAttribute(response, "job-printer-uri", IPP_TAG_URI)) {
        const QString uri = QString::fromUtf8(ippGetString(a, 0, nullptr));
        job.printer = uri.mid(uri.lastIndexOf(u'/') + 1);
    }
    ippDelete(response);

    if (!job.printer.isEmpty()) {
        // When the queue no longer exists, the URI-derived name stays and the printer fields stay
        // empty.
        if (const std::optional<PrintQueueInfo> queue = printerAttributes(job.printer)) {
            // The scheduler's own spelling of the name replaces the one taken from the URI.
            job.printer = queue->name;
            job.printerReasons = queue->reasons;
            job.printerMessage = queue->message;
            // A job waiting on a stopped queue does not move until someone starts the
            // queue again: for the page that is a stopped job, with the queue's reason.
            if (queue->state == QStringLiteral("stopped")
                && (state == IPP_JSTATE_PENDING || state == IPP_JSTATE_PROCESSING))
                job.state = QStringLiteral("stopped");
        }
    }
    return job;
}

} // namespace kovra
