/*
 * Reads one platform's release from a manifest and decides whether one version is newer than
 * another. fromManifest() parses the body and passes the platform's entry to fromJson(), which
 * returns a release only if version, link and checksum all pass. Version comparison is separate:
 * both texts go through parseVersion(), then numbers are compared before pre-release labels.
 */
#include "services/published_release.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

#include <algorithm>

namespace {

bool isLoopbackHost(const QString &host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0 || host == QLatin1String("::1"))
        return true;
    // QUrl keeps a valid IPv4 host in its dotted form: four numbers up to 255, the first 127.
    const QStringList octets = host.split(QLatin1Char('.'));
    if (octets.size() != 4 || octets.first() != QLatin1String("127"))
        return false;
    return std::all_of(octets.cbegin(), octets.cend(), [](const QString &octet) {
        // At most three ASCII digits, so toUInt() can neither overflow nor meet a sign or blank. A
        // name such as "127.a.b.c" is refused here.
        const bool digits = !octet.isEmpty() && octet.size() <= 3
            && std::all_of(octet.cbegin(), octet.cend(), [](QChar c) { return c >= u'0' && c <= u'9'; });
        return digits && octet.toUInt() <= 255;
    });
}

} // namespace

bool isLoopbackHttpUrl(const QString &text)
{
    const QUrl url(text, QUrl::StrictMode);
    return url.isValid() && url.scheme() == QLatin1String("http") && text.startsWith(QLatin1String("http://"))
        && isLoopbackHost(url.host());
}

std::optional<PublishedRelease> PublishedRelease::fromJson(const QJsonValue &value, UrlRule rule)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject o = value.toObject();
    const QJsonValue version = o.value(QLatin1String("version"));
    const QJsonValue url = o.value(QLatin1String("url"));
    const QJsonValue sha256 = o.value(QLatin1String("sha256"));
    if (!version.isString() || version.toString().isEmpty())
        return std::nullopt;
    if (!url.isString())
        return std::nullopt;
    const QString link = url.toString();
    const bool allowed =
        link.startsWith(QLatin1String("https://")) || (rule == UrlRule::httpsOrLoopbackHttp && isLoopbackHttpUrl(link));
    if (!allowed)
        return std::nullopt;
    // SHA-256 written in hex has 64 digits; the stored form is upper case whatever the manifest
    // used.
    if (!sha256.isString() || sha256.toString().size() != 64)
        return std::nullopt;
    return PublishedRelease{version.toString(), link, sha256.toString().toUpper()};
}

std::optional<PublishedRelease> PublishedRelease::fromManifest(const QByteArray &body, const QString &platform,
                                                               UrlRule rule, QString *parseError)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError) {
        if (parseError)
            *parseError = error.errorString();
        return std::nullopt;
    }
    if (!doc.isObject())
        return std::nullopt;
    return fromJson(doc.object().value(platform), rule);
}

ParsedVersion parseVersion(const QString &text)
{
    QString rest = text.trimmed();
    // Build metadata goes first, so a dash inside it is not taken for a pre-release:
    // "1.2.0+build-7" is plain 1.2.0.
    if (const qsizetype plus = rest.indexOf(QLatin1Char('+')); plus >= 0)
        rest.truncate(plus);
    ParsedVersion v;
    if (const qsizetype dash = rest.indexOf(QLatin1Char('-')); dash >= 0) {
        const QString pre = rest.mid(dash + 1);
        if (!pre.isEmpty())
            v.preRelease = pre;
        rest.truncate(dash);
    }
    for (const QString &piece : rest.split(QLatin1Char('.'))) {
        bool ok = false;
        const qint64 n = piece.trimmed().toLongLong(&ok);
        // An unreadable piece counts as 0 and keeps its place: "1.x.3" gives 1, 0, 3.
        v.parts.append(ok ? n : 0);
    }
    return v;
}

bool isNewerVersion(const QString &candidate, const QString &current)
{
    const ParsedVersion a = parseVersion(candidate);
    const ParsedVersion b = parseVersion(current);
    // Missing parts count as 0, so "1.2" equals "1.2.0"; parts compare as numbers, so "1.10" is
    // newer than "1.9".
    for (qsizetype i = 0; i < std::max(a.parts.size(), b.parts.size()); ++i) {
        const qint64 x = a.parts.value(i, 0);
        const qint64 y = b.parts.value(i, 0);
        if (x != y)
            return x > y;
    }
    if (a.preRelease == b.preRelease)
        return false;
    // With equal numbers, a final release is newer than its pre-releases: "1.2.0" beats
    // "1.2.0-beta", and not the other way round.
    if (!a.preRelease)
        return true;
    if (!b.preRelease)
        return false;
    return QString::compare(*a.preRelease, *b.preRelease, Qt::CaseSensitive) > 0;
}
