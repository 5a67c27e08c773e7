/*
 * Takes over Qt's message handler: a message is stamped, masked, kept in a bounded queue and
 * appended to a file that rotates by size, then handed to the handler that was there before. One
 * State behind a mutex holds the options, the open file and the queue, and the functions that
 * touch it take the lock. The file is opened by the first message after install, not by install
 * itself. When it cannot be opened the queue still fills, and fileTail falls back on it when it
 * reads nothing from disk.
 */
#include "desktop/log_file.h"

#include "desktop/secret_mask.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QMutex>

#include <deque>

namespace {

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
    // Checked for each message, so a failed open is tried again with the next one.
    if (s.file.isOpen())
        return true;
    if (!QDir().mkpath(s.options.directory))
        return false;
    // The folder is for its owner only, and so is the file below; both are set at each open
    // because the umask may have left them wider.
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
    // With files = 3, ".2" is removed, ".1" becomes ".2" and the current file becomes ".1". The
    // highest index goes first because QFile::rename does not overwrite. With files = 1 the
    // current file is removed and the loop does not run.
    QFile::remove(pathFor(s.options, s.options.files - 1));
    for (int i = s.options.files - 2; i >= 0; --i)
        QFile::rename(pathFor(s.options, i), pathFor(s.options, i + 1));
}

void handler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    State &s = state();
    QtMessageHandler previous = nullptr;
    {
        QMutexLocker lock(&s.lock);
        // Copied under the lock but called after it is released, so a slow handler does not hold
        // up other threads' messages.
        previous = s.previous;
        const QString line =
            logfile::timestamp(QDateTime::currentDateTime()) + QLatin1Char(' ') + secretmask::masked(message);
        s.recent.push_back(line);
        while (int(s.recent.size()) > s.options.keptLines)
            s.recent.pop_front();
        if (openCurrent(s)) {
            const QByteArray bytes = line.toUtf8() + '\n';
            // Counted in UTF-8 bytes before writing: at a limit of 1048576, a 100-byte line on a
            // file of 1048500 rotates first. An empty file is not rotated, so a line longer than
            // the limit is still written whole.
            if (s.file.size() + bytes.size() > s.options.maxBytes && s.file.size() > 0) {
                rotate(s);
                openCurrent(s);
            }
            s.file.write(bytes);
            // Hands the line to the system at once, so that it outlives a crash of the app.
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
    // Closed so that the next message opens the file in the new options' folder.
    s.file.close();
    s.options = options;
    // At least one file, as rotate() would otherwise work with a negative index.
    s.options.files = qMax(1, options.files);
    s.recent.clear();
    // A second install must not record our own handler as the previous one, or it would call
    // itself without end.
    if (!s.installed) {
        s.previous = qInstallMessageHandler(handler);
        s.installed = true;
    }
}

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

QString timestamp(const QDateTime &when)
{
    // With its zone ("+08:00", "Z"), so that lines from machines and runs in other zones line up.
    return when.toOffsetFromUtc(when.offsetFromUtc()).toString(Qt::ISODateWithMs);
}

QStringList fileTail(int n)
{
    QString dir;
    int files = 0;
    {
        // Copies what it needs and flushes, then lets go of the lock, so that reading the files
        // does not block logging.
        QMutexLocker lock(&state().lock);
        dir = state().options.directory;
        files = state().options.files;
        if (state().file.isOpen())
            state().file.flush();
    }
    QStringList out;
    // Oldest file first, so that the lines stay in order; the earlier runs' lines are there too.
    for (int i = files - 1; i >= 0 && n > 0; --i) {
        Options o;
        o.directory = dir;
        QFile f(pathFor(o, i));
        if (!f.open(QIODevice::ReadOnly))
            continue;
        QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
        // Each line ends with a newline, so the split leaves an empty last piece that would count
        // as a line.
        if (!lines.isEmpty() && lines.last().isEmpty())
            lines.removeLast();
        out << lines;
    }
    if (out.isEmpty())
        return recentLines(n); // the file could not be written: what this run kept in memory
    // With n = 200 and 450 lines read, the result starts at index 250.
    return out.mid(qMax(0, int(out.size()) - n));
}

QString stateDirectory()
{
#ifdef Q_OS_MACOS
    return QDir::homePath() + QStringLiteral("/Library/Logs/tarvolix-vpn");
#else
    // The XDG base directory rule: a relative value is invalid and is ignored.
    const QString configured = qEnvironmentVariable("XDG_STATE_HOME");
    const QString base =
        QDir::isAbsolutePath(configured) ? configured : QDir::homePath() + QStringLiteral("/.local/state");
    // cleanPath drops a trailing slash, so "/x/state/" gives "/x/state/tarvolix-vpn".
    return QDir::cleanPath(base) + QStringLiteral("/tarvolix-vpn");
#endif
}

QString defaultDirectory()
{
#ifdef Q_OS_MACOS
    return stateDirectory();
#else
    return stateDirectory() + QStringLiteral("/logs");
#endif
}

} // namespace logfile
