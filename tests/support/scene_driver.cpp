/*
 * Runs the calling program again as one child process per job, one after another, and folds the
 * results into one exit code: 2 for wrong usage, 1 for a failed setup or job, 0 otherwise. The
 * display has to be up before the environment is copied, because that copy carries DISPLAY to the
 * children.
 */
#include "scene_driver.h"

#include "virtual_display.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QTextStream>

int driveScenes(const char *tool, const QStringList &sceneNames, int firstDisplay, std::chrono::milliseconds perChild,
                const std::function<QList<QStringList>(const QString &scene, const QString &outDir)> &jobs)
{
    QTextStream err(stderr);
    QStringList args = QCoreApplication::arguments().mid(1);
    if (args.isEmpty() || args.first().startsWith(QLatin1Char('-'))) {
        err << "usage: " << tool << " <out-dir> [scene ...]\nscenes: " << sceneNames.join(QLatin1Char(' ')) << '\n';
        return 2;
    }
    const QString outDir = QDir(args.takeFirst()).absolutePath();
    if (!QDir().mkpath(outDir)) {
        err << tool << ": cannot create " << outDir << '\n';
        return 1;
    }
    if (args.isEmpty())
        args = sceneNames;

    const std::unique_ptr<QProcess> display = startVirtualDisplay(firstDisplay);
    // The variable is tested and not `display`, which is also null when a display was there from
    // the start.
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        err << tool << ": no X display and no Xvfb to start one\n";
        return 1;
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.remove(QStringLiteral("QT_QUICK_BACKEND"));
    if (!env.contains(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"))) // no autolaunch: the store falls back at once
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent"));

    int failures = 0;
    for (const QString &name : std::as_const(args)) {
        for (const QStringList &job : jobs(name, outDir)) {
            QProcess child;
            child.setProcessEnvironment(env);
            child.setProcessChannelMode(QProcess::ForwardedChannels);
            child.start(QCoreApplication::applicationFilePath(), QStringList{QStringLiteral("--scene")} + job);
            // waitForFinished is false on a timeout and also when the child could not start. A
            // child still running is killed when `child` is destroyed at the end of this turn, and
            // the remaining jobs still run.
            if (!child.waitForFinished(int(perChild.count())) || child.exitStatus() != QProcess::NormalExit
                || child.exitCode() != 0) {
                ++failures;
                err << tool << ": " << job.join(QLatin1Char(' ')) << " failed\n";
            }
        }
    }
    if (display) {
        // A polite end lets Xvfb remove its socket and lock file, which startVirtualDisplay would
        // otherwise take for a display in use.
        display->terminate();
        display->waitForFinished(5000);
    }
    return failures == 0 ? 0 : 1;
}
