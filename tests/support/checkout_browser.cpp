/*
 * Stands in for the browser: the opener's function notes the URL, then posts the chosen form
 * without waiting.
 */
#include "checkout_browser.h"

#include <QNetworkReply>
#include <QNetworkRequest>

void CheckoutBrowser::click(const QUrl &page, const QString &action)
{
    // With the action "pay", the body action=pay goes to the page's URL plus /pay.
    QNetworkRequest form(QUrl(page.toString() + QLatin1Char('/') + action));
    form.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/x-www-form-urlencoded"));
    QNetworkReply *reply = _network.post(form, QByteArray("action=") + action.toUtf8());
    // Nobody keeps the reply, so it deletes itself once finished.
    QObject::connect(reply, &QNetworkReply::finished, reply, &QObject::deleteLater);
}

DesktopPlatform::UrlOpener CheckoutBrowser::opener(const QString &action, QList<QUrl> *opened)
{
    // Captures this and opened as pointers, so both must outlive the function.
    return [this, action, opened](const QUrl &url) {
        if (opened)
            opened->append(url);
        if (!action.isEmpty())
            click(url, action);
        return true;
    };
}
