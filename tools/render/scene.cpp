/*
 * Finds items in a scene's window and drives them. A missing item or object comes back as null or
 * false, so the scenes can chain steps with && and stop at the first failure.
 */
#include "scene.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

QQuickItem *findItem(QQuickWindow *window, const QString &name)
{
    return findItem(window->contentItem(), name);
}

bool waitFor(const std::function<bool()> &condition, int ms)
{
    return QTest::qWaitFor(condition, ms);
}

bool setText(QQuickWindow *window, const QString &field, const QString &text)
{
    QQuickItem *item = findItem(window, field);
    // setProperty returns false when the item declares no text property, so a wrong kind of item
    // counts as failure too.
    return item && item->setProperty("text", text);
}

QObject *stateOf(QQuickWindow *window, const QString &screen)
{
    QQuickItem *item = findItem(window, screen);
    return item ? item->property("screenState").value<QObject *>() : nullptr;
}

bool call(QObject *object, const char *method)
{
    return object && QMetaObject::invokeMethod(object, method);
}

QJsonObject fault(const char *path, int status, int delayMs)
{
    QJsonObject f{{QStringLiteral("path"), QString::fromLatin1(path)}};
    if (status)
        f.insert(QStringLiteral("status"), status);
    if (delayMs)
        f.insert(QStringLiteral("delay_ms"), delayMs);
    return f;
}
