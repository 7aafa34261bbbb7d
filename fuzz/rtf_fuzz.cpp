// libFuzzer target for the rich-text reader: any bytes read into a document without
// failing, within the reader's limits, and the document lays out and draws.
#include "RichText.h"
#include "RtfReader.h"

#include <QByteArray>
#include <QGuiApplication>
#include <QTextDocument>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace kovra::engine;

// Qt's font database keeps fontconfig's caches until the process ends; those are not ours.
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Kept for the life of the process and never destroyed: the fuzzer ends through exit(),
    // after Qt's thread storage is gone, where the application's destructor would crash.
    static QGuiApplication *app = new QGuiApplication(*argc, *argv);
    (void)app;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    rtf::Limits limits;
    limits.maxTextLength = 20000;
    limits.maxPictureBytes = 1 << 16;
    limits.maxPictureMemory = 1 << 20;
    auto doc = std::make_shared<QTextDocument>();
    rtf::read(bytes, *doc, limits);
    if (doc->characterCount() > 4 * limits.maxTextLength + 1000)
        std::abort();
    const RichLayout layout = layoutRichText(doc, 300);
    StyleTable styles;
    richTextItems(layout, QPointF(), QRectF(0, 0, 300, 2000), styles);
    return 0;
}
