/*
 * Checks whether a link's label names another host than the link's real target, and hands web
 * addresses to the system's handler. openLinkChecked asks linkHostMismatch first: without a
 * mismatch it calls OPEN at once, otherwise it shows a dialog and calls OPEN only from the
 * accepting button. Both sides are compared as lower-case ASCII hosts, so the text comparison in
 * sameSite works on like forms.
 */
#include "widgets/external_url.h"

#include "widgets/dialog_sheet.h"
#include "widgets/plain_text.h"

#include <QDesktopServices>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

namespace murel {

bool openExternalUrl(const QString &url)
{
    const QUrl parsed(url, QUrl::StrictMode);
    // Only web addresses: nothing else is ever meant to reach the browser from here.
    if (!parsed.isValid() || (parsed.scheme() != u"http" && parsed.scheme() != u"https"))
        return false;
#ifdef Q_OS_WIN
    // True means only that the process started, not that a page was opened.
    return QProcess::startDetached(QStringLiteral("rundll32"), {QStringLiteral("url.dll,FileProtocolHandler"), url});
#else
    return QDesktopServices::openUrl(parsed);
#endif
}

namespace {

// The host LABEL names when it reads as a web address, in ASCII form; empty otherwise.
QString labelHost(const QString &label)
{
    QString text = label.trimmed();
    if (text.startsWith(u'<') && text.endsWith(u'>'))
        text = text.mid(1, text.size() - 2);
    if (text.isEmpty() || text.size() > 2048 || text.contains(u' '))
        return {};
    const bool hasScheme = text.startsWith(QStringLiteral("http://"), Qt::CaseInsensitive)
                           || text.startsWith(QStringLiteral("https://"), Qt::CaseInsensitive);
    // The added scheme lets QUrl find the host: "bank.example/login" alone would parse as a path
    // with no host.
    const QUrl url(hasScheme ? text : QStringLiteral("https://") + text);
    if (!url.isValid())
        return {};
    const QString host = QString::fromLatin1(QUrl::toAce(url.host())).toLower();
    if (hasScheme)
        return host;
    // Without a scheme only something shaped like a domain counts: dotted names ending in letters.
    const QStringList labels = host.split(u'.');
    // An empty part comes from a leading, trailing or doubled dot.
    if (labels.size() < 2 || labels.contains(QString()))
        return {};
    const QString top = labels.last();
    if (top.size() < 2)
        return {};
    // Keeps numbered names out: "release.10" ends in "10", so it is no address.
    for (const QChar c : top) {
        if (!c.isLetter() && c != u'-')
            return {};
    }
    return host;
}

QString withoutWww(const QString &host)
{
    return host.startsWith(QStringLiteral("www.")) ? host.mid(4) : host;
}

bool sameSite(const QString &a, const QString &b)
{
    const QString x = withoutWww(a);
    const QString y = withoutWww(b);
    // The dot in front keeps whole labels together: "login.bank.example" matches "bank.example",
    // but "notbank.example" does not.
    return x == y || x.endsWith(u'.' + y) || y.endsWith(u'.' + x);
}

} // namespace

std::optional<LinkHostMismatch> linkHostMismatch(const QString &label, const QString &url)
{
    const QString shown = labelHost(label);
    if (shown.isEmpty())
        return std::nullopt;
    const QString actual = QString::fromLatin1(QUrl::toAce(QUrl(url).host())).toLower();
    // A URL without a host, such as a mailto link, leaves nothing to compare and counts as no
    // mismatch.
    if (actual.isEmpty() || sameSite(shown, actual))
        return std::nullopt;
    return LinkHostMismatch{actual, shown};
}

void openLinkChecked(QWidget *from, const QString &url, const QString &label, std::function<bool(const QString &)> open)
{
    const std::optional<LinkHostMismatch> mismatch = linkHostMismatch(label, url);
    if (!mismatch) {
        open(url);
        return;
    }
    auto *dialog = new QDialog(from ? from->window() : nullptr);
    dialog->setObjectName(QStringLiteral("open-link-confirm"));
    presentAsSheet(dialog);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(QStringLiteral("Open this link?"));
    auto *layout = new QVBoxLayout(dialog);
    QLabel *text = plainLabel(QStringLiteral("This link goes to %1, not %2.").arg(mismatch->actual, mismatch->shown), dialog);
    text->setObjectName(QStringLiteral("open-link-confirm-text"));
    text->setWordWrap(true);
    text->setMinimumWidth(360);
    layout->addWidget(text);
    QLabel *address = plainLabel(url, dialog);
    address->setObjectName(QStringLiteral("open-link-confirm-address"));
    address->setWordWrap(true);
    address->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(address);
    auto *box = new QDialogButtonBox(dialog);
    QPushButton *go = box->addButton(QStringLiteral("Open link"), QDialogButtonBox::AcceptRole);
    go->setObjectName(QStringLiteral("open-link-open"));
    go->setAutoDefault(false);
    QPushButton *cancel = box->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("open-link-cancel"));
    // Enter falls on Cancel, as the other button is also kept from becoming the default.
    cancel->setDefault(true);
    layout->addWidget(box);
    // URL and OPEN are captured by value: open() below returns at once, so the click comes after
    // this function has ended.
    QObject::connect(go, &QPushButton::clicked, dialog, [dialog, url, open] {
        dialog->accept();
        open(url);
    });
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    dialog->open();
}

} // namespace murel
