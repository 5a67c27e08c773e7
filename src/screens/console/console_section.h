#pragma once

#include <QObject>
#include <QQmlEngine>
#include <QString>

// The console's sections, in the order of every navigation list.
namespace ConsoleSection {
Q_NAMESPACE
QML_ELEMENT

// QML reads an enum's members only when they start with a capital: it names them
// ConsoleSection.Devices; C++ uses either.
enum Section {
    overview,
    devices,
    plans,
    orders,
    account,
    Overview = overview,
    Devices = devices,
    Plans = plans,
    Orders = orders,
    Account = account,
};
Q_ENUM_NS(Section)

inline constexpr int count = 5;

// The member's name ("devices"), the first half of a section body's identity key.
[[nodiscard]] QString name(Section section);
// The section's title key in the string tables ("consoleDevices").
[[nodiscard]] QString titleKey(Section section);
} // namespace ConsoleSection
