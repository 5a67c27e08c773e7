/*
 * Searches the childItems() tree depth first, parent before children, so the first match in that
 * order wins.
 */
#include "quick_items.h"

#include <QQuickItem>

QQuickItem *findItem(QQuickItem *root, const QString &name)
{
    if (!root || root->objectName() == name)
        return root;
    const auto children = root->childItems();
    for (QQuickItem *child : children)
        if (QQuickItem *hit = findItem(child, name))
            return hit;
    return nullptr;
}
