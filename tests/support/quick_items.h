#pragma once

#include <QString>

class QQuickItem;

// The item of this object name in `root`'s tree (root itself included), or null.
QQuickItem *findItem(QQuickItem *root, const QString &name);
