/*
 * Builds the command lines that run the privileged script as root, and makes sense of how they
 * ended. privileged() chooses the form by the platform's elevation style. pkexec and a root shell
 * get the script and its arguments as separate words, without quoting. The AppleScript route has
 * to pass through two languages, so the words are quoted for the shell first and the finished
 * command is then escaped for the string literal around it.
 */
#include "platform/root_script.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <sys/stat.h>

// Defined in the file the build makes from packaging/linux/privileged/tarvolix-vpn-privileged.
extern const char *const tvxPrivilegedScript;

namespace RootScript {

QString text()
{
    return QString::fromUtf8(tvxPrivilegedScript);
}

QString shellWord(const QString &text)
{
    QString escaped = text;
    // Nothing can be escaped inside single quotes, so each quote closes the word, adds an escaped
    // quote and opens it again: it's becomes 'it'\''s'.
    escaped.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + escaped + QLatin1Char('\'');
}

QString appleScriptText(const QString &text)
{
    QString escaped = text;
    // Backslashes go first. In the other order, the backslash put before a quote would be doubled
    // itself, and the quote would end the literal.
    escaped.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    escaped.replace(QLatin1Char('"'), QStringLiteral("\\\""));
    return escaped;
}

QString shellCommand(const QStringList &arguments)
{
    // The word after the script becomes its $0, so the arguments start at $1.
    QStringList words = {QStringLiteral("/bin/sh"), QStringLiteral("-c"), shellWord(text()), QString::fromLatin1(name)};
    for (const QString &argument : arguments)
        words << shellWord(argument);
    return words.join(QLatin1Char(' '));
}

QString administratorScript(const QString &shellCommand)
{
    return QStringLiteral("do shell script \"") + appleScriptText(shellCommand)
        + QStringLiteral("\" with administrator privileges");
}

bool changeableWithoutRoot(const QString &path)
{
    // lstat looks at a link itself, not its target; on Linux a link's mode is 0777, so it counts
    // as changeable. A path that cannot be examined gives false, which is why privileged() also
    // asks isFile().
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return false;
    return info.st_uid != 0 || (info.st_mode & (S_IWGRP | S_IWOTH)) != 0;
}

PrivilegedCommand privileged(const VpnPlatform &platform, const QStringList &arguments)
{
    const QString sh = QStringLiteral("/bin/sh");
    const QStringList scriptCall = QStringList{QStringLiteral("-c"), text(), QString::fromLatin1(name)} + arguments;
    PrivilegedCommand command;
    switch (platform.elevation) {
    case ElevationStyle::appleScript:
        command = {platform.elevatorProgram,
                   {QStringLiteral("-e"), administratorScript(shellCommand(arguments))},
                   QStringLiteral("osascript")};
        break;
    case ElevationStyle::pkexec: {
        // The installed helper is polkit's own action (named in the prompt, asked again only
        // after a while); a build run from its tree hands the same script to a shell.
        const QFileInfo helper(platform.helperPath);
        // The directory matters as much as the file: whoever may write there could put another
        // helper in its place.
        if (!platform.helperPath.isEmpty() && helper.isFile() && !changeableWithoutRoot(platform.helperPath)
            && !changeableWithoutRoot(helper.path()))
            command = {platform.elevatorProgram, QStringList{platform.helperPath} + arguments,
                       QStringLiteral("pkexec")};
        else
            command = {platform.elevatorProgram, QStringList{sh} + scriptCall, QStringLiteral("pkexec")};
        break;
    }
    case ElevationStyle::rootShell:
        command = {sh, scriptCall, QStringLiteral("sh")};
        break;
    }
    if (!platform.commandPrefix.isEmpty()) {
        // The arguments are built first because they take in the old program. With the prefix
        // {"ip", "netns", "exec", "t"}, ip becomes the program and pkexec follows "t" in the
        // arguments; the tool name stays as it was.
        command.arguments = platform.commandPrefix.mid(1) + QStringList{command.program} + command.arguments;
        command.program = platform.commandPrefix.first();
    }
    return command;
}

QProcessEnvironment environment(const VpnPlatform &platform)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Only a test's own base; the installed helper under polkit ignores it anyway.
    if (platform.runBase != VpnPlatform().runBase)
        env.insert(QStringLiteral("TVX_RUN_BASE"), platform.runBase);
    return env;
}

std::optional<int> exitCode(const VpnPlatform &platform, int code, const QString &errorOutput)
{
    if (code == 0)
        return std::nullopt;
    if (platform.elevation != ElevationStyle::appleScript)
        return code;
    // "0:0: execution error: <the shell's error output> (N)"
    static const QRegularExpression wrapped(QStringLiteral("\\((\\d+)\\)\\s*$"));
    // Only a number in brackets at the very end counts: "... (4)" gives 4. A cancelled prompt's
    // "(-128)" does not match because of its minus sign, so it yields no script code.
    const QRegularExpressionMatch match = wrapped.match(errorOutput);
    if (!match.hasMatch())
        return std::nullopt;
    return match.captured(1).toInt();
}

QStringList installArguments(qint64 uid, const QString &package, const QByteArray &sha256)
{
    return {QStringLiteral("install"), QString::number(uid), package, QString::fromLatin1(sha256)};
}

QByteArray sha256Hex(const QByteArray &bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

} // namespace RootScript
