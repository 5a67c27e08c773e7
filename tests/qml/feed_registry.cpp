/*
 * Collects the feeds added by file-scope initialisers and visits them in that order.
 */
#include "feed_registry.h"

#include <QList>
#include <QPair>

namespace {
QList<QPair<QString, FeedRegistry::Factory>> &feeds()
{
    // Built on first use, so it exists whichever file's initialiser registers first.
    static QList<QPair<QString, FeedRegistry::Factory>> all;
    return all;
}
} // namespace

bool FeedRegistry::add(const QString &name, Factory factory)
{
    feeds().append({name, std::move(factory)});
    return true;
}

void FeedRegistry::forEach(const std::function<void(const QString &, const Factory &)> &visit)
{
    for (const auto &[name, factory] : feeds())
        visit(name, factory);
}
