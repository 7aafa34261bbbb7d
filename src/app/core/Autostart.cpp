/*
 * Builds and writes the desktop autostart entry that starts the client with --service-only.
 * AutostartEntry fills a fixed multilingual template with the program escaped by
 * DesktopExecArgument and two switches derived from `enabled`. WriteAutostartEntry creates the
 * target folder and saves the entry in one piece under AutostartFileName.
 */
#include "Autostart.h"

#include <QDir>
#include <QSaveFile>

namespace kovra {

QString AutostartFileName()
{
    return QStringLiteral("cn.kovra.erp-service.desktop");
}

QString UserAutostartFolder()
{
    // An unset or relative XDG_CONFIG_HOME does not start with "/" and is treated as absent.
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (!base.startsWith(QLatin1Char('/')))
        base = QDir::homePath() + QStringLiteral("/.config");
    if (!base.endsWith(QLatin1Char('/')))
        base += QLatin1Char('/');
    return base + QStringLiteral("autostart/");
}

QString DesktopExecArgument(const QString &argument)
{
    // Characters that make the Exec key quote an argument; inside the quotes the double
    // quote, backquote, dollar and backslash take a backslash. "%" starts a field code
    // anywhere and is written "%%".
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    // An empty argument must be quoted; otherwise it would vanish from the Exec line. It becomes
    // "".
    bool quote = argument.isEmpty();
    for (const QChar c : argument)
        quote = quote || reserved.contains(c);
    QString out;
    for (const QChar c : argument) {
        // "%" is doubled whether or not the argument is quoted.
        if (c == u'%')
            out += QStringLiteral("%%");
        else if (quote && (c == u'"' || c == u'`' || c == u'$' || c == u'\\'))
            out += QLatin1Char('\\') + c;
        else
            out += c;
    }
    if (quote)
        out = QLatin1Char('"') + out + QLatin1Char('"');
    // The entry's string values escape backslashes (and line breaks) once more.
    out.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    out.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
    out.replace(QLatin1Char('\t'), QStringLiteral("\\t"));
    return out;
}

QString AutostartEntry(const QString &program, bool enabled)
{
    // With `enabled` true the entry carries Hidden=false and X-GNOME-Autostart-enabled=true; with
    // it false, the two values swap.
    const QString on = enabled ? QStringLiteral("true") : QStringLiteral("false");
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=Kovra ERP local service\n"
                          "Name[zh_CN]=Kovra ERP 本地服务\n"
                          "Name[zh_TW]=Kovra ERP 本機服務\n"
                          "Name[th]=บริการในเครื่องของ Kovra ERP\n"
                          "Name[id]=Layanan lokal Kovra ERP\n"
                          "Name[vi]=Dịch vụ cục bộ Kovra ERP\n"
                          "Comment=Printing and reports for Kovra ERP pages open in any browser\n"
                          "Comment[zh_CN]=为任何浏览器中打开的 Kovra ERP 页面提供打印和报表\n"
                          "Comment[zh_TW]=為任何瀏覽器中開啟的 Kovra ERP 頁面提供列印和報表\n"
                          "Comment[th]=การพิมพ์และรายงานสำหรับหน้า Kovra ERP ที่เปิดในเบราว์เซอร์ใดก็ได้\n"
                          "Comment[id]=Pencetakan dan laporan untuk halaman Kovra ERP yang dibuka di peramban apa pun\n"
                          "Comment[vi]=In ấn và báo cáo cho các trang Kovra ERP mở trong bất kỳ trình duyệt nào\n"
                          "Exec=%1 --service-only\n"
                          "Icon=cn.kovra.erp\n"
                          "Terminal=false\n"
                          "NoDisplay=true\n"
                          "Hidden=%2\n"
                          "X-GNOME-Autostart-enabled=%3\n")
        .arg(DesktopExecArgument(program), enabled ? QStringLiteral("false") : QStringLiteral("true"), on);
}

bool WriteAutostartEntry(const QString &folder, const QString &program, bool enabled, QString *error)
{
    // mkpath also succeeds when the folder already exists.
    if (!QDir().mkpath(folder)) {
        if (error)
            *error = QStringLiteral("cannot create the folder %1").arg(folder);
        return false;
    }
    // QSaveFile writes to a temporary file and renames it only on commit, so a failed write leaves
    // any earlier entry as it was.
    QSaveFile file(QDir(folder).filePath(AutostartFileName()));
    if (!file.open(QIODevice::WriteOnly) || file.write(AutostartEntry(program, enabled).toUtf8()) < 0 || !file.commit()) {
        if (error)
            *error = QStringLiteral("cannot write %1: %2").arg(file.fileName(), file.errorString());
        return false;
    }
    return true;
}

} // namespace kovra
