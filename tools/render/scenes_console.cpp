// The account console: each section with the demo user, the overview of accounts without a
// paid plan, and the backend failing. Each language gets a run of its own.
#include "scene.h"

#include "devserver_fixture.h"
#include "screens/console/console_shell_state.h"

#include <QJsonObject>
#include <QQuickItem>
#include <QQuickWindow>

namespace {

// Whether an item of this name is drawn anywhere below `root`.
bool anyVisible(QQuickItem *root, const QString &name)
{
    if (!root || !root->isVisible())
        return false;
    if (root->objectName() == name)
        return true;
    const auto children = root->childItems();
    for (QQuickItem *child : children)
        if (anyVisible(child, name))
            return true;
    return false;
}

// Shows `section` and waits for it to load. A section without a state of its own has nothing
// to wait for.
bool show(const Stage &s, ConsoleSection::Section section)
{
    auto *shell = qobject_cast<ConsoleShellState *>(s.state);
    if (!shell)
        return false;
    shell->go(section);
    QQuickItem *body = findItem(s.window, QStringLiteral("sectionBody"));
    const auto item = [body] { return body ? body->property("item").value<QQuickItem *>() : nullptr; };
    if (!waitFor([&] { return item() != nullptr; }))
        return false;
    if (!item()->property("screenState").value<QObject *>())
        return true;
    return waitFor([&] { return !anyVisible(item(), QStringLiteral("consoleLoading")); });
}

std::function<bool(const Stage &)> showing(ConsoleSection::Section section)
{
    return [section](const Stage &s) { return show(s, section); };
}

constexpr const char *demoUser = "demo@tarvolix.test";

// The console as the drawer opens it, signed in as `email`, brought into shape by `prepare`.
Scene consoleScene(const char *name, const char *email, std::function<bool(const Stage &)> prepare,
                   std::function<void(DevServer &)> before = {})
{
    return {.name = name,
            .screen = "ConsoleShell",
            .initial = "console",
            .email = email,
            .before = std::move(before),
            .prepare = std::move(prepare)};
}

Scene consoleScene(const char *name, const char *email, ConsoleSection::Section section)
{
    return consoleScene(name, email, showing(section));
}

} // namespace

const QList<Scene> &consoleScenes()
{
    static const QList<Scene> all{
        consoleScene("console-overview", demoUser, ConsoleSection::overview),
        consoleScene("console-devices", demoUser, ConsoleSection::devices),
        consoleScene("console-plans", demoUser, ConsoleSection::plans),
        consoleScene("console-orders", demoUser, ConsoleSection::orders),
        consoleScene("console-account", demoUser, ConsoleSection::account),
        consoleScene("console-overview-free", "free@tarvolix.test", ConsoleSection::overview),
        consoleScene("console-overview-lapsed", "lapsed@tarvolix.test", ConsoleSection::overview),
        consoleScene("console-overview-ended", "expired@tarvolix.test", ConsoleSection::overview),
        // Each section whose data could not be read: the reason and the retry, not an empty list.
        consoleScene("console-unavailable", demoUser, showing(ConsoleSection::overview),
                     [](DevServer &d) { d.fault(fault("/rest/v1/*", 500)); }),
        consoleScene("console-devices-unavailable", demoUser, showing(ConsoleSection::devices),
                     [](DevServer &d) { d.fault(fault("/rest/v1/devices", 500)); }),
        // Without a session the account's cards could change nothing.
        consoleScene("console-account-unavailable", nullptr, ConsoleSection::account),
        consoleScene(
            "console-orders-unavailable", demoUser, showing(ConsoleSection::orders),
            [](DevServer &d) {
                d.fault({{QStringLiteral("path"), QStringLiteral("/rest/v1/orders")}, {QStringLiteral("drop"), true}});
            }),
        // The last page of the demo user's 25 orders, with the pager.
        consoleScene("console-orders-last", demoUser,
                     [](const Stage &s) {
                         if (!show(s, ConsoleSection::orders))
                             return false;
                         QQuickItem *body = findItem(s.window, QStringLiteral("sectionBody"));
                         auto *section = body ? body->property("item").value<QQuickItem *>() : nullptr;
                         QObject *state = section ? section->property("screenState").value<QObject *>() : nullptr;
                         return state && QMetaObject::invokeMethod(state, "goToPage", Q_ARG(int, 1))
                             && waitFor([state] { return !state->property("loading").toBool(); });
                     }),
        // The full account with a third device added behind its back: over the limit.
        consoleScene("console-overview-over-limit", "full@tarvolix.test", showing(ConsoleSection::overview),
                     [](DevServer &d) {
                         const QJsonObject device{
                             {QStringLiteral("user_id"), QStringLiteral("a0000000-0000-4000-8000-000000000007")},
                             {QStringLiteral("device_id"), QStringLiteral("spare-render-1")},
                             {QStringLiteral("name"), QStringLiteral("Spare laptop")}};
                         d.control(QStringLiteral("POST"), QStringLiteral("/__control/insert"),
                                   {{QStringLiteral("table"), QStringLiteral("devices")},
                                    {QStringLiteral("values"), device}});
                     }),
        // The question before a device is removed (the first row's delete button).
        consoleScene("console-devices-remove", demoUser,
                     [](const Stage &s) {
                         return show(s, ConsoleSection::devices)
                             && call(findItem(s.window, QStringLiteral("removeButton")), "clicked");
                     }),
        // The narrow layout's drawer (the wide one has none: it closes there).
        consoleScene("console-drawer", demoUser,
                     [](const Stage &s) {
                         QQuickItem *shell = findItem(s.window, QStringLiteral("ConsoleShell"));
                         return show(s, ConsoleSection::orders) && shell
                             && call(shell->findChild<QObject *>(QStringLiteral("consoleDrawer")), "open");
                     }),
        // The sign-out question over the overview.
        consoleScene("console-signout", demoUser,
                     [](const Stage &s) {
                         QQuickItem *shell = findItem(s.window, QStringLiteral("ConsoleShell"));
                         return show(s, ConsoleSection::overview) && shell
                             && call(shell->findChild<QObject *>(QStringLiteral("signOutDialog")), "open");
                     }),
    };
    return all;
}
