#pragma once

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

#include <utility>

// The panel's side of the status-notifier protocol, as a test's own: items register here.
class StatusNotifierWatcher final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ hostRegistered)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ items)

public:
    bool hostRegistered() const { return true; }
    int protocolVersion() const { return 0; }
    QStringList items() const { return _items; }
    // The bus name of the last item that registered: where it answers.
    QString lastService;

public Q_SLOTS:
    void RegisterStatusNotifierItem(const QString &service, const QDBusMessage &message)
    {
        // Items name either a bus name or an object path; the sender is where they answer.
        lastService = message.service();
        _items << (service.startsWith(QLatin1Char('/')) ? message.service() + service : service);
        Q_EMIT StatusNotifierItemRegistered(service);
    }
    void RegisterStatusNotifierHost(const QString &) {}

Q_SIGNALS:
    void StatusNotifierItemRegistered(const QString &service);
    void StatusNotifierItemUnregistered(const QString &service);
    void StatusNotifierHostRegistered();

private:
    QStringList _items;
};

// The entries of an item's menu as (id, label), read over the menu protocol at `menuPath`.
inline QList<std::pair<int, QString>> trayMenuEntries(const QString &service, const QString &menuPath)
{
    QDBusMessage call = QDBusMessage::createMethodCall(service, menuPath, QStringLiteral("com.canonical.dbusmenu"),
                                                       QStringLiteral("GetLayout"));
    call << 0 << -1 << QStringList();
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 5000);
    QList<std::pair<int, QString>> out;
    if (reply.arguments().size() < 2)
        return out;
    // (revision, (id, {props}, [variant(id, {props}, [...])]))
    const QDBusArgument root = reply.arguments().at(1).value<QDBusArgument>();
    int id = 0;
    QVariantMap props;
    root.beginStructure();
    root >> id >> props;
    root.beginArray();
    while (!root.atEnd()) {
        QDBusVariant child;
        root >> child;
        const QDBusArgument entry = child.variant().value<QDBusArgument>();
        int childId = 0;
        QVariantMap childProps;
        entry.beginStructure();
        entry >> childId >> childProps;
        entry.endStructure();
        out.append({childId, childProps.value(QStringLiteral("label")).toString()});
    }
    root.endArray();
    root.endStructure();
    return out;
}
