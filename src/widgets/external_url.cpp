#include "widgets/external_url.h"

#include <QDesktopServices>
#include <QProcess>
#include <QUrl>

bool openExternalUrl(const QString &url)
{
    const QUrl parsed(url, QUrl::StrictMode);
    // Only web addresses: nothing else is ever meant to reach the browser from here.
    if (!parsed.isValid() || (parsed.scheme() != u"http" && parsed.scheme() != u"https"))
        return false;
#ifdef Q_OS_WIN
    return QProcess::startDetached(QStringLiteral("rundll32"), {QStringLiteral("url.dll,FileProtocolHandler"), url});
#else
    return QDesktopServices::openUrl(parsed);
#endif
}
