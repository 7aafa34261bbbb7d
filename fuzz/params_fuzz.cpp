// libFuzzer target for the local service's parameter list: the query and form text of a
// request, split and percent-decoded in the request's character set, and the query
// decoding of the login signing. Any bytes must decode without a crash or a hang.
#include "PublicU.h"
#include "RequestView.h"

#include <QByteArray>
#include <QStringList>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
    // First byte chooses the character set, the rest splits at the first NUL into form
    // text and query.
    static const QByteArray charsets[] = {QByteArray(), "utf-8", "gbk", "iso-8859-1", "bogus-charset"};
    const QByteArray charset = input.isEmpty() ? QByteArray() : charsets[uchar(input.at(0)) % 5];
    const QByteArray rest = input.mid(1);
    const qsizetype nul = rest.indexOf('\0');
    const QByteArray form = nul < 0 ? QByteArray() : rest.left(nul);
    const QByteArray query = nul < 0 ? rest : rest.mid(nul + 1);
    kovra::BuildParameterList(form, query, charset);

    QByteArray withoutCharset, cs;
    kovra::SplitContentType(rest, &withoutCharset, &cs, nullptr);

    QStringList params;
    kovra::DecodeParams(params, QString::fromLatin1(query));
    return 0;
}
