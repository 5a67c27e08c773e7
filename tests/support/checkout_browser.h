#pragma once

#include "platform/desktop_platform.h"

#include <QList>
#include <QNetworkAccessManager>
#include <QString>
#include <QUrl>

// The user at the development service's checkout page, in place of the browser the app opens:
// submits one of the page's forms ("pay", "fail", "cancel") without waiting for the answer.
class CheckoutBrowser final {
public:
    void click(const QUrl &page, const QString &action);
    // For DesktopPlatform::setUrlOpenerForTesting: every page opened is clicked with `action`
    // (empty: left open) and noted in `opened` when one is given.
    [[nodiscard]] DesktopPlatform::UrlOpener opener(const QString &action, QList<QUrl> *opened = nullptr);

private:
    QNetworkAccessManager _network;
};
