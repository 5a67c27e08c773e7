// The published endpoint list as the download site serves it: any body gives a list of URLs,
// none of them empty, or none at all; never a crash.
#include "services/endpoint_list.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray body(reinterpret_cast<const char *>(data), qsizetype(size));
    QString error;
    const QStringList urls = EndpointList::parse(body, &error);
    if (!error.isEmpty() && !urls.isEmpty())
        std::abort(); // an unreadable document names no endpoint
    for (const QString &url : urls)
        if (url.isEmpty())
            std::abort();
    return 0;
}
