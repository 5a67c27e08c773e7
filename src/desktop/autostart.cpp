/*
 * Turns starting at login on and off by writing or removing one per-user file: a launch agent on
 * macOS, a desktop entry elsewhere. setEnabled() takes the text for the platform from one of two
 * builders, which escape the program path by the rules of their format. Nothing is remembered in
 * memory: the file at entryPath() is the whole state, and isEnabled() goes by its presence.
 */
#include "desktop/autostart.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace {

// A desktop entry's Exec value: the program as one quoted argument, with the characters the
// format reserves inside quotes escaped, and "%" doubled (field codes).
QString execQuoted(const QString &program)
{
    QString out;
    for (const QChar c : program) {
        // The value is unescaped twice, first as a string and then as a quoted argument, so the
        // escape goes out as two backslashes: "$" is written \\$, read as \$ and ends as "$".
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            out += QStringLiteral("\\\\");
        if (c == QLatin1Char('%'))
            out += QLatin1Char('%');
        out += c;
    }
    return QLatin1Char('"') + out + QLatin1Char('"');
}

// TryExec is one string, not a command line: no quotes, only the escapes of a string value.
// Without it a removed package's entry would try a missing program at every login.
QString tryExecValue(const QString &program)
{
    QString out;
    for (const QChar c : program) {
        if (c == QLatin1Char('\\'))
            out += QStringLiteral("\\\\");
        else if (c == QLatin1Char('\n'))
            out += QStringLiteral("\\n");
        else
            out += c;
    }
    return out;
}

// A bare "&" or "<" in the path would make the plist malformed XML.
QString xmlEscaped(const QString &text)
{
    return text.toHtmlEscaped();
}

} // namespace

namespace autostart {

QString desktopEntryText(const QString &program)
{
    // A single arg() call fills all places in one pass, so a "%2" within the path is left alone,
    // where chained calls would replace it. The numbers follow the arguments, not the lines: %3 is
    // the TryExec value.
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=TarvolixVPN\n"
                          "Comment=Start TarvolixVPN in the tray at login\n"
                          "TryExec=%3\n"
                          "Exec=%1 %2\n"
                          "Icon=tarvolix-vpn\n"
                          "Terminal=false\n"
                          "X-GNOME-Autostart-enabled=true\n")
        .arg(execQuoted(program), QString::fromLatin1(autostartArgument), tryExecValue(program));
}

QString launchAgentText(const QString &program)
{
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                          "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                          "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                          "<plist version=\"1.0\">\n<dict>\n"
                          "  <key>Label</key>\n  <string>com.tarvolix.vpn</string>\n"
                          "  <key>ProgramArguments</key>\n  <array>\n    <string>%1</string>\n    "
                          "<string>%2</string>\n  </array>\n"
                          "  <key>RunAtLoad</key>\n  <true/>\n"
                          "  <key>ProcessType</key>\n  <string>Interactive</string>\n"
                          "</dict>\n</plist>\n")
        .arg(xmlEscaped(program), QString::fromLatin1(autostartArgument));
}

QString entryPath()
{
#ifdef Q_OS_MACOS
    return QDir::homePath() + QStringLiteral("/Library/LaunchAgents/com.tarvolix.vpn.plist");
#else
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + QStringLiteral("/autostart/tarvolix-vpn.desktop");
#endif
}

bool isEnabled()
{
    // The contents are not read, so an entry written for another program path also counts as
    // enabled.
    return QFileInfo::exists(entryPath());
}

bool setEnabled(bool enabled, const QString &program, QString *error)
{
    const QString path = entryPath();
    if (!enabled) {
        // Removing an entry that is not there is a success, so switching off twice is harmless.
        if (QFile::exists(path) && !QFile::remove(path)) {
            if (error)
                *error = QStringLiteral("cannot remove ") + path;
            return false;
        }
        return true;
    }
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        if (error)
            *error = QStringLiteral("cannot create the folder of ") + path;
        return false;
    }
    // QSaveFile writes to a temporary file and replaces the target only in commit(), so a failed
    // write leaves an earlier entry as it was. Enabling again rewrites the entry with the current
    // program path.
    QSaveFile file(path);
#ifdef Q_OS_MACOS
    const QString text = launchAgentText(program);
#else
    const QString text = desktopEntryText(program);
#endif
    if (!file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) < 0 || !file.commit()) {
        if (error)
            *error = QStringLiteral("cannot write ") + path + QStringLiteral(" — ") + file.errorString();
        return false;
    }
    return true;
}

} // namespace autostart
