/*
 * Runs a PageSink on a worker thread that is fed through a bounded queue, and uses it to write a
 * report into a PDF while the report is prepared. The preparing thread calls addPage, which blocks
 * while the queue is full; the worker pops pages in order and passes each on with a shared
 * snapshot of the style tables. finish closes the queue, joins the worker and reports whether the
 * output refused a page. prepareToPdf then adds the bookmarks and properties to the finished file.
 */
#include "PageQueue.h"

#include "PdfStructure.h"
#include "Render.h"

namespace kovra::engine {

// Depth is clamped to at least 1 so a page can always be queued; m_thread is the last member, so
// the worker starts only after every field it reads is set.
BackgroundPageSink::BackgroundPageSink(PageSink &output, std::function<void()> done, int depth)
    : m_output(output), m_done(std::move(done)), m_depth(std::max(1, depth)), m_thread([this] { run(); })
{
}

BackgroundPageSink::~BackgroundPageSink()
{
    finish();
}

bool BackgroundPageSink::addPage(PreparedPage &&page, const StyleTable &styles)
{
    // The tables only grow while preparing: the writer gets a copy whenever they did, so
    // the two threads never share one that changes.
    if (!m_styles || styles.textStyles().size() != m_textStyles || styles.pens().size() != m_pens
        || styles.images().size() != m_images) {
        m_styles = std::make_shared<const StyleTable>(styles);
        m_textStyles = styles.textStyles().size();
        m_pens = styles.pens().size();
        m_images = styles.images().size();
    }
    std::unique_lock lock(m_mutex);
    // Blocks the preparing thread while `depth` pages are waiting; a failure in the worker also
    // releases it.
    m_changed.wait(lock, [this] { return int(m_queue.size()) < m_depth || m_failed; });
    // After a failure or after finish the page is dropped, and false tells the caller to stop.
    if (m_failed || m_closed)
        return false;
    m_queue.push_back({std::move(page), m_styles});
    m_changed.notify_all();
    return true;
}

bool BackgroundPageSink::finish()
{
    {
        std::lock_guard lock(m_mutex);
        m_closed = true;
        m_changed.notify_all();
    }
    // joinable makes a second call harmless, e.g. the destructor after an explicit finish.
    if (m_thread.joinable())
        m_thread.join();
    std::lock_guard lock(m_mutex);
    return !m_failed;
}

void BackgroundPageSink::run()
{
    // The guard runs `done` on the worker thread on every way out, after the last page or after a
    // refused one.
    struct Done {
        std::function<void()> &done;
        ~Done()
        {
            if (done)
                done();
        }
    } done{m_done};
    for (;;) {
        Item item;
        {
            std::unique_lock lock(m_mutex);
            m_changed.wait(lock, [this] { return !m_queue.empty() || m_closed; });
            // The queue is empty here only once it is closed, so every queued page is written
            // before the thread ends.
            if (m_queue.empty())
                return;
            item = std::move(m_queue.front());
            m_queue.pop_front();
            m_changed.notify_all();
        }
        const bool ok = m_output.addPage(std::move(item.page), *item.styles);
        if (!ok) {
            std::lock_guard lock(m_mutex);
            m_failed = true;
            // Dropping the waiting pages and notifying wakes a producer that is blocked on a full
            // queue.
            m_queue.clear();
            m_changed.notify_all();
            return;
        }
    }
}

bool prepareToPdf(ReportEngine &engine, const PrepareOptions &options, const QString &path, const QString &title,
                  PreparedReport *result, QString *error)
{
    class PdfSink : public PageSink
    {
    public:
        PdfOutput pdf;
        bool addPage(PreparedPage &&page, const StyleTable &styles) override { return pdf.addPage(page, styles); }
    } pdfSink;
    if (!pdfSink.pdf.begin(path, title, error))
        return false;
    PreparedReport report;
    bool written = false;
    QString finishError;
    {
        // The callback closes the PDF on the worker thread and stores the result in `written`;
        // joining the thread in finish makes that store visible here.
        BackgroundPageSink background(pdfSink, [&] { written = pdfSink.pdf.finish(&finishError); });
        report = engine.prepare(options, background);
        // The sink is destroyed when the scope ends, and its destructor calls finish once more,
        // which then does nothing but report.
        background.finish();
    }
    if (!written && error)
        *error = finishError;
    if (written) {
        DocumentInfo info = report.info;
        if (info.title.isEmpty())
            info.title = title;
        written = addPdfStructure(path, info, report.outline, {}, error);
    }
    if (result)
        *result = std::move(report);
    return written;
}

} // namespace kovra::engine
