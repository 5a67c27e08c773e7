#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <optional>

// One release as read from the version manifest. Only Qt Core here: this is what the network
// hands us, and it is read (and fuzzed) apart from the downloading.
struct PublishedRelease {
    QString version;
    QString url;
    QString sha256; // upper-cased

    // Which download addresses a release may use. Release builds read their manifest over https
    // and accept only https; a build whose manifest is served over http from this machine (the
    // development service) also accepts http addresses on this machine.
    enum class UrlRule { httpsOnly, httpsOrLoopbackHttp };

    // None when the value is not a valid release.
    [[nodiscard]] static std::optional<PublishedRelease> fromJson(const QJsonValue &value, UrlRule rule);
    // The release that the manifest `body` publishes for `platform` (its member of that name), or
    // none. `parseError` gets the decoder's words when the body is not JSON at all.
    [[nodiscard]] static std::optional<PublishedRelease> fromManifest(const QByteArray &body, const QString &platform,
                                                                      UrlRule rule, QString *parseError = nullptr);

    friend bool operator==(const PublishedRelease &, const PublishedRelease &) = default;
};

// An "http://" address whose host is this machine (localhost, 127.x.y.z or ::1).
[[nodiscard]] bool isLoopbackHttpUrl(const QString &text);

// Parsed version text: numeric parts and an optional pre-release tag.
struct ParsedVersion {
    QList<qint64> parts;
    std::optional<QString> preRelease;
};

[[nodiscard]] ParsedVersion parseVersion(const QString &text);
// True when `candidate` is a newer version than `current`.
[[nodiscard]] bool isNewerVersion(const QString &candidate, const QString &current);
