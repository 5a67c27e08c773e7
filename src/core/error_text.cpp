// What a user reads for a backend failure, in the interface language. Apart from the error types
// so that those stay free of the string tables (the fuzz targets build them with QtCore alone).
#include "core/backend_errors.h"

#include "l10n/app_localizations.h"

QString errorText(const std::exception &e)
{
    if (dynamic_cast<const TransportError *>(&e))
        return AppLocalizations::of().text(u"serviceUnreachable");
    if (const auto *auth = dynamic_cast<const AuthError *>(&e); auth && auth->isRefusal())
        return auth->message();
    if (dynamic_cast<const BackendError *>(&e))
        return AppLocalizations::of().text(u"serviceUnavailable");
    return QString::fromUtf8(e.what());
}
