#pragma once

#include <QString>

#include <functional>
#include <optional>

class QWidget;

namespace murel {


// Opens URL in the user's default browser without waiting for it; false when that could not be started.
bool openExternalUrl(const QString &url);

// A link whose label reads as a web address on another host than the one it goes to.
struct LinkHostMismatch {
    QString actual; // where the link goes
    QString shown;  // what its label says
};

// When LABEL reads as a web address ("bank.example", "https://bank.example/login") whose host is neither
// URL's host nor a parent or child of it: both hosts, in their ASCII form so look-alike letters show.
// None for labels that are not addresses and for links that go where they say.
std::optional<LinkHostMismatch> linkHostMismatch(const QString &label, const QString &url);

// Opens URL with OPEN (the browser by default). A link whose LABEL names another host asks first in a
// dialog ("open-link-confirm": "This link goes to evil.example, not bank.example").
void openLinkChecked(QWidget *from, const QString &url, const QString &label,
                     std::function<bool(const QString &)> open = openExternalUrl);

} // namespace murel
