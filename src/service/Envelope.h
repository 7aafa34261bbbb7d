// The bodies of the local service's own replies. Pages compare some of them as text, so
// they are written exactly, spaces included.
#pragma once

#include <QByteArray>
#include <QString>

namespace kovra {

// {"code": 0}
QByteArray SuccessReply();
// {"code": 0,"message":"Program are in process."}
QByteArray BusyReply();
// {"code": 0,"data":<text>} with the stored text inserted unchanged
QByteArray DataReply(const QString &text);
// {"code": 0,"message":"<message escaped by EscapeChars>","data":<text>}
QByteArray MessageDataReply(const QString &message, const QString &text);
// {"code":"-1","message":"<message escaped by EscapeChars>","data":null}
QByteArray ErrorReply(const QString &message);

} // namespace kovra
