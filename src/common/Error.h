// The error the client raises for a failure that carries a message for the user or the
// caller (a file that cannot be written, a bad request, a failed transfer). The message
// is kept as UTF-16 text; what() gives it in UTF-8.
#pragma once

#include <QString>

#include <stdexcept>

namespace kovra {

class Error : public std::runtime_error
{
public:
    explicit Error(const QString &message)
        : std::runtime_error(message.toStdString()), m_message(message)
    {
    }

    const QString &message() const noexcept { return m_message; }

private:
    QString m_message;
};

} // namespace kovra
