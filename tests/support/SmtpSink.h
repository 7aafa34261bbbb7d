// A mail server on loopback for the tests (tests/support/smtp_sink.py on aiosmtpd): it
// takes every message and writes what it received, decoded by Python's own mail parser,
// one JSON file per message. Started on a free port, stopped when the object goes.
#pragma once

#include "TestSupport.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QString>

namespace kovra::test {

class SmtpSink
{
public:
    // With `user`, the server asks for a login and accepts only `user` with `password`.
    explicit SmtpSink(const QString &name, const QString &user = {}, const QString &password = {})
        : m_folder(freshFolder(name)), m_port(freePort())
    {
        QStringList args{sourceDir() + QStringLiteral("tests/support/smtp_sink.py"), QStringLiteral("--port"),
                         QString::number(m_port), QStringLiteral("--out"), m_folder};
        if (!user.isEmpty())
            args << QStringLiteral("--user") << user << QStringLiteral("--password") << password;
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // Debian's own Python, which has Debian's python3-aiosmtpd (another python3 may
        // come first on PATH).
        m_process.start(QStringLiteral("/usr/bin/python3"), args);
        if (!m_process.waitForStarted())
            return;
        while (!m_process.canReadLine() && m_process.waitForReadyRead(30000)) {
        }
        m_ready = m_process.readLine().trimmed() == "READY";
    }
    ~SmtpSink()
    {
        m_process.terminate();
        if (!m_process.waitForFinished(10000))
            m_process.kill();
        m_process.waitForFinished();
    }
    SmtpSink(const SmtpSink &) = delete;
    SmtpSink &operator=(const SmtpSink &) = delete;

    bool ready() const { return m_ready; }
    int port() const { return m_port; }
    // The messages received so far.
    int count() const { return int(QDir(m_folder).entryList({QStringLiteral("*.json")}, QDir::Files).size()); }
    // Message `n` (from 1) as the sink read it; empty when there is none.
    QJsonObject message(int n) const
    {
        return QJsonDocument::fromJson(readFile(m_folder + QString::number(n) + QStringLiteral(".json"))).object();
    }

private:
    QString m_folder;
    int m_port;
    QProcess m_process;
    bool m_ready = false;
};

} // namespace kovra::test
