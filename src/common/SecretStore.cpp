/*
 * Reads and stores the SMTP password through libsecret's synchronous password calls, under one
 * schema with the attributes server and user. Storing again with the same pair replaces the
 * earlier entry, and a lookup with that pair finds it. Both calls block the calling thread until
 * the secret service answers.
 */
#include "SecretStore.h"

#include <libsecret/secret.h>

namespace kovra::secrets {

namespace {

const SecretSchema *smtpSchema()
{
    // The attribute list ends with a null-named entry, which libsecret takes as its terminator.
    static const SecretSchema schema = {
        "cn.kovra.erp.Smtp",
        SECRET_SCHEMA_NONE,
        {
            {"server", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"user", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    return &schema;
}

// Copies the message only when a target is given, and always frees the GError.
void takeError(GError *e, QString *error)
{
    if (!e)
        return;
    if (error)
        *error = QString::fromUtf8(e->message);
    g_error_free(e);
}

} // namespace

QString smtpPassword(const QString &server, const QString &user, QString *error)
{
    GError *e = nullptr;
    const QByteArray s = server.toUtf8();
    const QByteArray u = user.toUtf8();
    gchar *found = secret_password_lookup_sync(smtpSchema(), nullptr, &e, "server", s.constData(), "user",
                                               u.constData(), nullptr);
    takeError(e, error);
    // Null means either that no entry matches or that the lookup failed; `error` tells the two
    // apart.
    if (!found)
        return {};
    const QString password = QString::fromUtf8(found);
    secret_password_free(found);
    return password;
}

bool storeSmtpPassword(const QString &server, const QString &user, const QString &password, QString *error)
{
    GError *e = nullptr;
    const QByteArray s = server.toUtf8();
    const QByteArray u = user.toUtf8();
    const QByteArray label = QStringLiteral("Kovra ERP mail: %1 on %2").arg(user, server).toUtf8();
    QByteArray p = password.toUtf8();
    const gboolean ok = secret_password_store_sync(smtpSchema(), SECRET_COLLECTION_DEFAULT, label.constData(),
                                                   p.constData(), nullptr, &e, "server", s.constData(), "user",
                                                   u.constData(), nullptr);
    // Zeroes this UTF-8 copy of the password once the store call has returned.
    p.fill('\0');
    takeError(e, error);
    return ok;
}

} // namespace kovra::secrets
