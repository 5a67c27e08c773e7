#pragma once

#include <QObject>

// How the window's message bar draws a text: the colour and the icon. QML reads the
// capitalised aliases (MessageStyle.Error), since it takes a lower-case member for a property.
namespace MessageStyles {
Q_NAMESPACE

enum class MessageStyle {
    info,
    success,
    error,
    Info = info,
    Success = success,
    Error = error,
};
Q_ENUM_NS(MessageStyle)
} // namespace MessageStyles

using MessageStyle = MessageStyles::MessageStyle;
