/*
 * Defines one logging category per layer and the switch to bare message lines.
 */
#include "core/log.h"

Q_LOGGING_CATEGORY(lcApp, "tarvolix.app")
Q_LOGGING_CATEGORY(lcBackend, "tarvolix.backend")
Q_LOGGING_CATEGORY(lcCore, "tarvolix.core")
Q_LOGGING_CATEGORY(lcDesktop, "tarvolix.desktop")
Q_LOGGING_CATEGORY(lcPlatform, "tarvolix.platform")
Q_LOGGING_CATEGORY(lcScreens, "tarvolix.screens")
Q_LOGGING_CATEGORY(lcServices, "tarvolix.services")
Q_LOGGING_CATEGORY(lcTools, "tarvolix.tools")
Q_LOGGING_CATEGORY(lcVpn, "tarvolix.vpn")

void tvxlog::keepLinesPlain()
{
    // The pattern is process-wide, so Qt's own warnings lose their category prefix too.
    qSetMessagePattern(QStringLiteral("%{message}"));
}
