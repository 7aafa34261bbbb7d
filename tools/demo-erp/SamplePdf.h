// The small PDF that the demo pages offer as a download.
#pragma once

#include <QByteArray>

namespace kovra::demo {

// A one-page PDF 1.4 file with a line of text, its cross-reference table pointing at
// each object's exact offset.
QByteArray SamplePdf();

} // namespace kovra::demo
