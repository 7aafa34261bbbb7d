// The user's current token, written by report requests on service threads and by the
// browser's request handling, read on the main thread.
#pragma once

#include <QMutex>
#include <QMutexLocker>
#include <QString>

namespace kovra {

class SharedToken {
public:
    QString get() const
    {
        QMutexLocker lock(&m_mutex);
        return m_token;
    }
    void set(const QString &token)
    {
        QMutexLocker lock(&m_mutex);
        m_token = token;
    }

private:
    mutable QMutex m_mutex;
    QString m_token;
};

} // namespace kovra
