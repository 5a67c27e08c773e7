/*
 * Looks for a newer release and installs it on request, keeping the outcome in members that the
 * getters read. `_check()` fills in the installed version and the offer, `_install()` consumes
 * that offer, and `install()` starts it without waiting. Both coroutines update members before
 * emitting `changed()`, so listeners read the new state.
 */
#include "screens/connect/update_offer.h"

#include "core/fire_and_forget.h"
#include "core/log.h"
#include "l10n/app_localizations.h"
#include "screens/screen_guard.h"
#include "services/app_updater.h"

#include <exception>

QCoro::Task<void> UpdateOffer::_check()
{
    const std::optional<QString> version = AppUpdater::installedVersion();
    if (!version)
        co_return;
    const auto result = co_await alive(this, AppUpdater::check(*version));
    if (!result)
        co_return;
    _installedVersion = version;
    // Any outcome other than `available` clears an offer left by an earlier check.
    _availableRelease = result->outcome == UpdateOutcome::available ? result->release : std::nullopt;
    Q_EMIT changed();
}

void UpdateOffer::install()
{
    fireAndForget(_install(), "ConnectScreen");
}

QCoro::Task<void> UpdateOffer::_install()
{
    // Tested and set before the first `co_await`, so a second call during a running install
    // returns here.
    if (!_availableRelease || _installingUpdate)
        co_return;
    _installingUpdate = true;
    Q_EMIT changed();
    QString text;
    // Starts as an error, so outcomes not named below and exceptions are reported as failures.
    MessageStyle style = MessageStyle::error;
    try {
        const auto installed = co_await alive(this, AppUpdater::downloadAndInstall(*_availableRelease));
        if (!installed)
            co_return;
        const UpdateResult &result = *installed;
        text = result.message;
        // An installer that opened and closed again is news, not a failure: the user finishes there.
        if (result.outcome == UpdateOutcome::installed)
            style = MessageStyle::success;
        else if (result.outcome == UpdateOutcome::installerOpened)
            style = MessageStyle::info;
    } catch (const std::exception &e) {
        // The flag must not stay set, or the card would spin for ever.
        tvxlog::error(lcScreens, "ConnectScreen", QStringLiteral("update install failed"), QString::fromUtf8(e.what()));
        text = AppLocalizations::of().text(u"updateNotFinished");
    }
    _installingUpdate = false;
    Q_EMIT changed();
    Q_EMIT message(text, style);
}

OfferedRelease UpdateOffer::release() const
{
    // Without an offer the caller gets three empty strings.
    if (!_availableRelease)
        return {};
    return {_availableRelease->version, _availableRelease->url, _availableRelease->sha256};
}
