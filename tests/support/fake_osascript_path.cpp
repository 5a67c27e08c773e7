/*
 * Puts a test script in place of osascript by linking it into a temporary directory that goes in
 * front of PATH. Child processes started later inherit the environment set here, which tells the
 * script where to log and whether to act cancelled.
 */
#include "fake_osascript_path.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonArray>
#include <QJsonValue>

FakeOsascript::FakeOsascript()
    : _oldPath(qgetenv("PATH"))
{
    const QString program = QStringLiteral(TARVOLIX_SOURCE_DIR "/tests/support/fake_osascript");
    _valid = _dir.isValid() && QFile::link(program, _dir.filePath(QStringLiteral("osascript")));
    qputenv("PATH", _dir.path().toUtf8() + ':' + _oldPath);
    qputenv("TVX_FAKE_OSASCRIPT_LOG", _dir.filePath(QStringLiteral("scripts.jsonl")).toUtf8());
    qunsetenv("TVX_FAKE_OSASCRIPT_MODE");
}

FakeOsascript::~FakeOsascript()
{
    qputenv("PATH", _oldPath);
    qunsetenv("TVX_FAKE_OSASCRIPT_LOG");
    qunsetenv("TVX_FAKE_OSASCRIPT_MODE");
}

void FakeOsascript::setCancelling(bool cancel)
{
    if (cancel)
        qputenv("TVX_FAKE_OSASCRIPT_MODE", "cancel");
    else
        qunsetenv("TVX_FAKE_OSASCRIPT_MODE");
}

QStringList FakeOsascript::scripts() const
{
    QFile file(_dir.filePath(QStringLiteral("scripts.jsonl")));
    QStringList scripts;
    if (!file.open(QIODevice::ReadOnly))
        return scripts;
    for (const QByteArray &line : file.readAll().split('\n')) {
        // Each log line is a bare JSON string, so it is wrapped in brackets to parse as an array
        // document: "a" becomes ["a"], whose first element is the script.
        if (!line.isEmpty())
            scripts << QJsonDocument::fromJson("[" + line + "]").array().first().toString();
    }
    return scripts;
}
