/*
 * Builds reply bodies by joining fixed text. Messages pass through EscapeChars, but the text given
 * to DataReply and MessageDataReply goes in unescaped, so callers must pass valid JSON.
 */
#include "Envelope.h"

#include "PublicU.h"

namespace kovra {

QByteArray SuccessReply()
{
    return QByteArrayLiteral("{\"code\": 0}");
}

QByteArray BusyReply()
{
    return QByteArrayLiteral("{\"code\": 0,\"message\":\"Program are in process.\"}");
}

QByteArray DataReply(const QString &text)
{
    return QByteArrayLiteral("{\"code\": 0,\"data\":") + text.toUtf8() + '}';
}

QByteArray MessageDataReply(const QString &message, const QString &text)
{
    return QByteArrayLiteral("{\"code\": 0,\"message\":\"") + EscapeChars(message).toUtf8() + QByteArrayLiteral("\",\"data\":")
        + text.toUtf8() + '}';
}

QByteArray ErrorReply(const QString &message)
{
    // The error code is the string "-1", not a number.
    return QByteArrayLiteral("{\"code\":\"-1\",\"message\":\"") + EscapeChars(message).toUtf8()
        + QByteArrayLiteral("\",\"data\":null}");
}

} // namespace kovra
