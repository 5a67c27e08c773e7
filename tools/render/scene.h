#pragma once

#include "quick_items.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <functional>

class DevServer;
class QObject;
class QQuickItem;
class QQuickWindow;

// What a scene's steps get: the window, the first screen's state (null when it
// has none) and the development service.
struct Stage {
    QQuickWindow *window;
    QObject *state;
    DevServer &server;
};

enum class Tunnel {
    none,        // no openvpn is started
    unreachable, // openvpn in a namespace of its own that reaches nothing: the
                 // attempt stays busy
    linked,      // openvpn in a namespace linked to the service's OpenVPN server
};

enum class Languages {
    eachRun, // one child per language, the language set before anything loads
    oneRun,  // one child that shows the screen, then switches to each language in
             // turn
};

struct Scene {
    const char *name;              // the PNGs are <name>-<zh|en>-<width>x<height>.png
    const char *screen;            // the first screen of the stack
    const char *initial = nullptr; // its name in Screens.qml when that is not the type
                                   // without "Screen" ("console" for ConsoleShell)
    const char *email = nullptr;   // seed user signed in before it opens (password
                                   // "<name>-password-1")
    Tunnel tunnel = Tunnel::none;
    Languages languages = Languages::eachRun;
    QStringList serverArgs = {};                     // extra devserver arguments
    std::function<void(DevServer &)> before = {};    // faults set before the screen opens
    std::function<bool(const Stage &)> prepare = {}; // drives the screen to the state shown
};

const QList<Scene> &entryScenes();
const QList<Scene> &connectScenes();
const QList<Scene> &consoleScenes();

// The item of this object name anywhere in the window.
QQuickItem *findItem(QQuickWindow *window, const QString &name);
bool waitFor(const std::function<bool()> &condition, int ms = 15000);
bool setText(QQuickWindow *window, const QString &field, const QString &text);
// The screenState of the named screen in the window.
QObject *stateOf(QQuickWindow *window, const QString &screen);
bool call(QObject *object, const char *method);
// A devserver fault rule for `path`: this status (0: none) after this delay (0:
// none).
QJsonObject fault(const char *path, int status, int delayMs = 0);
