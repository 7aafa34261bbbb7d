// Handing finished pages to an output on a thread of its own, so that writing a page (a
// PDF page, a printer page) overlaps with laying out the next ones.
#pragma once

#include "Engine.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace kovra::engine {

class BackgroundPageSink : public PageSink
{
public:
    // `output` receives the pages in order on the background thread. At most `depth`
    // pages wait at a time (memory stays bounded). `done` runs on the same thread after the
    // last page: an output must also end there, since the fonts it drew with belong to
    // that thread.
    explicit BackgroundPageSink(PageSink &output, std::function<void()> done = {}, int depth = 8);
    ~BackgroundPageSink() override;

    bool addPage(PreparedPage &&page, const StyleTable &styles) override;
    // Waits until every page was handed over; false when the output refused one.
    bool finish();

private:
    void run();

    struct Item {
        PreparedPage page;
        std::shared_ptr<const StyleTable> styles;
    };
    PageSink &m_output;
    std::function<void()> m_done;
    const int m_depth;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Item> m_queue;
    bool m_closed = false;
    bool m_failed = false;
    std::shared_ptr<const StyleTable> m_styles; // the last copy handed over
    size_t m_textStyles = 0, m_pens = 0, m_images = 0;
    std::thread m_thread;
};

// Prepares the report straight into a PDF file: pages are written on a second thread as
// they are finished, so memory stays bounded however long the report; the bookmarks and
// properties are added at the end. `title` stands in for a report without a name. `result`
// receives the diagnostics. False (with the reason) when the file could not be written.
bool prepareToPdf(ReportEngine &engine, const PrepareOptions &options, const QString &path, const QString &title,
                  PreparedReport *result, QString *error);

} // namespace kovra::engine
