// The version manifest as the download site serves it: any body must give a valid release or
// none, never a crash, and a release must keep the rules the installer step relies on.
#include "services/published_release.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray body(reinterpret_cast<const char *>(data), qsizetype(size));
    for (const auto rule : {PublishedRelease::UrlRule::httpsOnly, PublishedRelease::UrlRule::httpsOrLoopbackHttp}) {
        for (const char *platform : {"linux", "macos", "windows"}) {
            const auto release = PublishedRelease::fromManifest(body, QLatin1String(platform), rule);
            if (!release)
                continue;
            const bool https = release->url.startsWith(QLatin1String("https://"));
            if (release->version.isEmpty() || release->sha256.size() != 64
                || release->sha256 != release->sha256.toUpper()
                || !(https
                     || (rule == PublishedRelease::UrlRule::httpsOrLoopbackHttp && isLoopbackHttpUrl(release->url))))
                std::abort();
            // A version is never newer than itself, whatever its text.
            if (isNewerVersion(release->version, release->version))
                std::abort();
        }
    }
    // The same bytes as version texts: the comparison must stay a strict order.
    const QString text = QString::fromUtf8(body);
    const qsizetype cut = text.indexOf(QLatin1Char('\n'));
    const QString a = cut < 0 ? text : text.left(cut);
    const QString b = cut < 0 ? QString() : text.mid(cut + 1);
    if (isNewerVersion(a, b) && isNewerVersion(b, a))
        std::abort();
    return 0;
}
