#pragma once

#include "core/message_style.h"
#include "l10n/my_app_state.h"
#include "services/server_catalog_service.h"
#include "vpn/vpn_types.h"

#include <QQmlEngine>

// Types of the core library that QML sees under names of its own. The core library stays free
// of Qt Quick; the registration lives here, beside the QML module.
struct AppForeign {
    Q_GADGET
    QML_FOREIGN(MyAppState)
    QML_NAMED_ELEMENT(App)
    QML_SINGLETON

public:
    static MyAppState *create(QQmlEngine *engine, QJSEngine *scriptEngine)
    {
        return MyAppState::create(engine, scriptEngine);
    }
};

// The texts object of App.strings: one property per key of the string tables.
struct AppStringsForeign {
    Q_GADGET
    QML_FOREIGN(AppStrings)
    QML_ANONYMOUS
};

// The VPN service's stages, read in QML as VPNStage.Connected.
namespace VpnStagesForeign {
Q_NAMESPACE
QML_FOREIGN_NAMESPACE(VpnStages)
QML_NAMED_ELEMENT(VPNStage)
} // namespace VpnStagesForeign

// The message bar's styles, read in QML as MessageStyle.Error.
namespace MessageStylesForeign {
Q_NAMESPACE
QML_FOREIGN_NAMESPACE(MessageStyles)
QML_NAMED_ELEMENT(MessageStyle)
} // namespace MessageStylesForeign

// Where the server list came from, read in QML as ServerCatalogSource.Failed.
namespace ServerCatalogSourcesForeign {
Q_NAMESPACE
QML_FOREIGN_NAMESPACE(ServerCatalogSources)
QML_NAMED_ELEMENT(ServerCatalogSource)
} // namespace ServerCatalogSourcesForeign
