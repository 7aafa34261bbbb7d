// Drawing prepared pages with QPainter. One routine draws every page on every device
// (PDF writer, image, printer), so they agree to the point; the device only decides the
// scale. Works off the GUI thread.
#pragma once

#include "DisplayList.h"

#include <QFont>
#include <QImage>
#include <QPageLayout>
#include <QString>

#include <memory>
#include <vector>

class QPainter;
class QPdfWriter;

namespace kovra::engine {

class PageRenderer
{
public:
    explicit PageRenderer(const StyleTable &styles);

    // Paints `page` on a painter whose device has `dpi` dots per inch and its origin at the
    // top-left corner of the paper (no margins: the display list holds them).
    void paint(QPainter &painter, const PreparedPage &page, double dpi);

private:
    const QFont &font(int style, double dpi, bool shaped);

    const StyleTable &m_styles;
    double m_fontDpi = 0;
    std::vector<std::unique_ptr<QFont>> m_fonts;       // text that needs no shaping
    std::vector<std::unique_ptr<QFont>> m_shapedFonts; // text that does
};

// The page layout of a prepared page: its paper exactly, no margins.
QPageLayout pageLayoutFor(const PreparedPage &page);

// Writes pages into a PDF file as they come (the report need not be complete in memory).
// Text stays text with its fonts embedded; each page has its own paper size.
class PdfOutput
{
public:
    PdfOutput();
    ~PdfOutput();

    bool begin(const QString &path, const QString &title, QString *error);
    bool addPage(const PreparedPage &page, const StyleTable &styles);
    // Closes the file. False (with the reason) when the file could not be written.
    bool finish(QString *error);
    int pageCount() const { return m_pages; }

private:
    std::unique_ptr<QPdfWriter> m_writer;
    std::unique_ptr<QPainter> m_painter;
    std::unique_ptr<PageRenderer> m_renderer;
    const StyleTable *m_styles = nullptr;
    QString m_path;
    int m_pages = 0;
    bool m_failed = false;
};

// The whole report as a PDF with its bookmarks and properties (`title` for a report without
// a name).
bool exportPdf(const PreparedReport &report, const QString &path, QString *error, const QString &title = {});

// A page as an image at `dpi` dots per inch, on white.
QImage renderPageImage(const PreparedReport &report, int pageIndex, double dpi);

} // namespace kovra::engine
