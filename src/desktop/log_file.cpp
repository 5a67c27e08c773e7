/*
 * Takes over Qt's message handler and keeps the newest lines in memory and, when it can be opened,
 * in a log file rotated by size. Before storing, a line gets a time stamp and passes the secret
 * mask; then the earlier handler is called, so terminal output goes on. The one State is shared by
 * all threads under its lock, and install() sets the options before it registers the handler that
 * uses them.
 */
#include "desktop/log_file.h"

#include "desktop/secret_mask.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QMutex>
#include <QStandardPaths>

#include <deque>

namespace {

// The lock is not recursive: code holding it outside handler() must not log through Qt, or
// handler() waits for it forever.
struct State {
    QMutex lock;
    logfile::Options options;
    QFile file;
    std::deque<QString> recent;
    QtMessageHandler previous = nullptr;
    bool installed = false;
};

State &state()
{
    static State s;
    return s;
}

QString pathFor(const logfile::Options &o, int index)
{
    const QString base = QDir(o.directory).filePath(QStringLiteral("tarvolix-vpn.log"));
    return index == 0 ? base : base + QLatin1Char('.') + QString::number(index);
}

// Called with the lock held.
bool openCurrent(State &s)
{
    if (s.file.isOpen())
        return true;
    if (!QDir().mkpath(s.options.directory))
        return false;
    QFile::setPermissions(s.options.directory,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    s.file.setFileName(pathFor(s.options, 0));
    if (!s.file.open(QIODevice::WriteOnly | QIODevice::Append))
        return false;
    s.file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return true;
}

// Called with the lock held: current -> .1 -> .2 ..., the oldest dropped.
void rotate(State &s)
{
    s.file.close();
    QFile::remove(pathFor(s.options, s.options.files - 1));
    // Runs from the oldest down because QFile::rename() does not overwrite: with files = 3, .2 has
    // been removed, .1 becomes .2 and the current file becomes .1.
    for (int i = s.options.files - 2; i >= 0; --i)
        QFile::rename(pathFor(s.options, i), pathFor(s.options, i + 1));
}

void handler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    State &s = state();
    QtMessageHandler previous = nullptr;
    {
        QMutexLocker lock(&s.lock);
        previous = s.previous;
        const QString line =
            QDateTime::currentDateTime().toString(Qt::ISODateWithMs) + QLatin1Char(' ') + secretmask::masked(message);
        s.recent.push_back(line);
        while (int(s.recent.size()) > s.options.keptLines)
            s.recent.pop_front();
        if (openCurrent(s)) {
            const QByteArray bytes = line.toUtf8() + '\n';
            // An empty file takes even a line longer than maxBytes, as rotating would not make
            // room for it.
            if (s.file.size() + bytes.size() > s.options.maxBytes && s.file.size() > 0) {
                rotate(s);
                openCurrent(s);
            }
            s.file.write(bytes);
            s.file.flush();
        }
    }
    if (previous)
        previous(type, context, message);
}

} // namespace

namespace logfile {

void install(const Options &options)
{
    State &s = state();
    QMutexLocker lock(&s.lock);
    s.file.close();
    s.options = options;
    s.options.files = qMax(1, options.files);
    s.recent.clear();
    // A second install() only swaps the options; registering again would store handler() as its
    // own previous one and recurse without end.
    if (!s.installed) {
        s.previous = qInstallMessageHandler(handler);
        s.installed = true;
    }
}

// Options and recent lines stay, so directory() and recentLines() still answer afterwards.
void uninstall()
{
    State &s = state();
    QMutexLocker lock(&s.lock);
    if (!s.installed)
        return;
    qInstallMessageHandler(s.previous);
    s.previous = nullptr;
    s.installed = false;
    s.file.close();
}

QString directory()
{
    QMutexLocker lock(&state().lock);
    return state().options.directory;
}

QString currentPath()
{
    QMutexLocker lock(&state().lock);
    return pathFor(state().options, 0);
}

QStringList recentLines(int n)
{
    State &s = state();
    QMutexLocker lock(&s.lock);
    QStringList out;
    const int from = qMax(0, int(s.recent.size()) - n);
    for (int i = from; i < int(s.recent.size()); ++i)
        out << s.recent[size_t(i)];
    return out;
}

QString defaultDirectory()
{
    // The location depends on the application's name, which must be set first.
    return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) + QStringLiteral("/logs");
}

} // namespace logfile
