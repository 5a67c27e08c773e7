#pragma once

#include <QObject>
#include <QString>

#include <functional>

// Feeds for the QML tests register themselves here by name, and the runner hands each to the
// tests as a context property of that name. A feed file needs no line in main.cpp.
namespace FeedRegistry {
using Factory = std::function<QObject *(QObject *parent)>;
bool add(const QString &name, Factory factory);
void forEach(const std::function<void(const QString &, const Factory &)> &visit);
} // namespace FeedRegistry

// At file scope in a feed's .cpp: TVX_QML_FEED(devicesFeed, DevicesFeed)
#define TVX_QML_FEED(name, Type)                                                                                       \
    namespace {                                                                                                        \
    const bool registered_##name =                                                                                     \
        FeedRegistry::add(QStringLiteral(#name), [](QObject *parent) -> QObject * { return new Type(parent); });       \
    }
