#pragma once

#include <QList>
#include <QStringList>

#include <chrono>
#include <functional>

// The parent side of a render command: "<tool> <out-dir> [scene ...]". It makes the folder,
// starts a virtual display when there is none, and runs this program once per job as a child
// ("--scene" followed by the job's arguments) on that display. `jobs` gives, for one scene,
// the argument lists of its children. Needs a QCoreApplication; answers the exit code.
int driveScenes(const char *tool, const QStringList &sceneNames, int firstDisplay, std::chrono::milliseconds perChild,
                const std::function<QList<QStringList>(const QString &scene, const QString &outDir)> &jobs);
