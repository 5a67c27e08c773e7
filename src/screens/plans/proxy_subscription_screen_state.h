#pragma once

#include "screens/screen_guard.h"
#include "services/subscription_service.h"

#include <QQmlParserStatus>
#include <QCoroTask>

#include <optional>

// The proxy-subscription screen: the user's link for proxy clients on other devices, read once
// per opening, and copying it to the clipboard.
class ProxySubscriptionScreenState : public ScreenState, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(bool autoStart MEMBER _autoStart FINAL)

    Q_PROPERTY(bool loading READ loading NOTIFY changed FINAL)
    Q_PROPERTY(View view READ view NOTIFY changed FINAL)
    Q_PROPERTY(QString url READ url NOTIFY changed FINAL)
    // The date part of "expires_at" as stored; empty without one.
    Q_PROPERTY(QString untilDate READ untilDate NOTIFY changed FINAL)
    Q_DISABLE_COPY_MOVE(ProxySubscriptionScreenState)

public:
    // What the screen shows: the ring while loading, a note without a usable link, else the link.
    enum class View { Loading, Unavailable, Expired, Disabled, Available };
    Q_ENUM(View)

    explicit ProxySubscriptionScreenState(QObject *parent = nullptr)
        : ScreenState(parent)
    {}

    void classBegin() override {}
    void componentComplete() override;

    Q_INVOKABLE void start();
    // Puts the link on the clipboard and says so.
    Q_INVOKABLE void copy();

    QCoro::Task<void> _load();
    // What a read brought: the record, or none.
    void show(const std::optional<ProxySubscription> &record);

    // What a record (or none) shows; pure.
    [[nodiscard]] static View viewFor(const std::optional<ProxySubscription> &record);

    [[nodiscard]] bool loading() const { return _loading; }
    [[nodiscard]] View view() const { return _loading ? View::Loading : viewFor(_record); }
    [[nodiscard]] QString url() const;
    [[nodiscard]] QString untilDate() const { return _record ? _record->untilDate() : QString(); }

Q_SIGNALS:
    void changed();

private:
    bool _autoStart = true;
    bool _started = false;
    bool _loading = true;
    std::optional<ProxySubscription> _record;
};
