// libFuzzer target for the template loader: any bytes load or fail with a message naming
// the problem; a template that loads saves and loads again to the same text.
#include "Template.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace kovra::engine;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    TemplateLoadError error;
    std::unique_ptr<Template> t = Template::fromText(bytes, &error);
    if (!t)
        return 0;
    const QByteArray saved = t->toText();
    std::unique_ptr<Template> again = Template::fromText(saved, &error);
    if (!again || again->toText() != saved)
        std::abort();
    return 0;
}
