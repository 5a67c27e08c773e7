/*
 * Prepares what openvpn needs to run a server-issued profile: a config name, the contents of a
 * credentials file and the config text. buildConfig goes through the profile line by line, splits
 * each with openVpnWords and lets unsafeDirective judge it, while a stack of open inline blocks
 * tells directives from embedded data. Judged lines are kept unchanged or dropped whole, and two
 * closing directives are added. The names of dropped directives are returned beside the text.
 */
#include "utilities/openvpn_config.h"

#include <QSet>

namespace {

const QString kNamePrefix = QStringLiteral("tarvolix-");
// Counts the prefix too: "tarvolix-" takes 9 characters, which leaves 71 for the id.
constexpr int kMaxNameLength = 80;

bool isNameChar(char32_t c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_'
        || c == '-';
}

// Directives a server-issued profile must not carry into a root process: they run programs,
// load code, or let the profile read or write files or open a control port as root.
const QSet<QString> &unsafeNames()
{
    static const QSet<QString> names = {
        // run programs or load code
        QStringLiteral("up"), QStringLiteral("down"), QStringLiteral("route-up"), QStringLiteral("route-pre-down"),
        QStringLiteral("ipchange"), QStringLiteral("tls-verify"), QStringLiteral("learn-address"),
        QStringLiteral("client-connect"), QStringLiteral("client-disconnect"), QStringLiteral("auth-user-pass-verify"),
        QStringLiteral("tls-crypt-v2-verify"), QStringLiteral("plugin"), QStringLiteral("script-security"),
        QStringLiteral("iproute"), QStringLiteral("dns-updown"), QStringLiteral("engine"), QStringLiteral("providers"),
        QStringLiteral("pkcs11-providers"),
        // files, directories and control ports
        QStringLiteral("log"), QStringLiteral("log-append"), QStringLiteral("syslog"), QStringLiteral("writepid"),
        QStringLiteral("status"), QStringLiteral("management"), QStringLiteral("config"), QStringLiteral("cd"),
        QStringLiteral("chroot"), QStringLiteral("daemon"), QStringLiteral("tmp-dir"), QStringLiteral("tls-export-cert"),
        QStringLiteral("replay-persist"), QStringLiteral("ifconfig-pool-persist"),
        QStringLiteral("http-proxy-user-pass"),
    };
    return names;
}

bool isLoaderVariable(const QString &name)
{
    // Upper-casing makes the test ignore case, so "ld_preload" matches too.
    const QString upper = name.toUpper();
    return upper.startsWith(QLatin1String("LD_")) || upper.startsWith(QLatin1String("DYLD_"));
}

// "<name>" or "</name>" as the first word of a line; empty when the word is no tag.
QString tagName(const QStringList &words, bool closing)
{
    if (words.size() != 1)
        return {};
    const QString &w = words.first();
    const QString open = closing ? QStringLiteral("</") : QStringLiteral("<");
    // The tag needs at least one character between its brackets, so "<>" is no tag while "<ca>"
    // gives "ca".
    if (w.size() <= open.size() + 1 || !w.startsWith(open) || !w.endsWith(QLatin1Char('>')))
        return {};
    // Without this, "</ca>" would pass as an opening tag named "/ca".
    if (!closing && w.startsWith(QLatin1String("</")))
        return {};
    return w.mid(open.size(), w.size() - open.size() - 1);
}

} // namespace

QString configNameFor(const OpenVpnProfile &profile)
{
    QString name;
    // Goes by code points, so a character stored as a surrogate pair becomes one underscore, not
    // two. The id "a/b" gives "tarvolix-a_b".
    for (const char32_t c : (kNamePrefix + profile.id()).toUcs4())
        name += isNameChar(c) ? QChar(char16_t(c)) : QLatin1Char('_');
    return name.left(kMaxNameLength);
}

// openvpn reads the user name from the first line of this file and the password from the second.
QString buildAuthFile(const QString &username, const QString &password)
{
    return username + QLatin1Char('\n') + password + QLatin1Char('\n');
}

// Splits a line by openvpn's quoting rules, so that a directive is judged by the name openvpn
// itself would see. The line up "a b" # note gives the two words up and a b. Blank lines and pure
// comments give an empty list.
QStringList openVpnWords(const QString &line)
{
    enum class State { initial, unquoted, quoted, singleQuoted };
    QStringList words;
    QString word;
    State state = State::initial;
    bool backslash = false;
    for (const QChar c : line) {
        if (!backslash && c == QLatin1Char('\\') && state != State::singleQuoted) {
            backslash = true;
            continue;
        }
        switch (state) {
        case State::initial:
            // A byte order mark is skipped like a blank; otherwise it would stick to the first
            // directive and hide its name from the checks.
            if (c.isSpace() || c == QChar(0xFEFF))
                break;
            // A comment starts only where a word could begin, so a#b stays one word.
            if (c == QLatin1Char('#') || c == QLatin1Char(';'))
                return words;
            if (!backslash && c == QLatin1Char('"'))
                state = State::quoted;
            else if (!backslash && c == QLatin1Char('\''))
                state = State::singleQuoted;
            else {
                word += c;
                state = State::unquoted;
            }
            break;
        case State::unquoted:
            if (!backslash && c.isSpace()) {
                words << word;
                word.clear();
                state = State::initial;
            } else {
                word += c;
            }
            break;
        case State::quoted:
            if (!backslash && c == QLatin1Char('"')) {
                words << word;
                word.clear();
                state = State::initial;
            } else {
                word += c;
            }
            break;
        case State::singleQuoted:
            if (c == QLatin1Char('\'')) {
                words << word;
                word.clear();
                state = State::initial;
            } else {
                word += c;
            }
            break;
        }
        backslash = false;
    }
    // Keeps the last word of a line, which has no blank after it, and also one whose quote was
    // never closed.
    if (state != State::initial)
        words << word;
    return words;
}

// Returns the name of the directive if it must be dropped, or an empty string if the line may
// stay. The name keeps its own case but loses a leading "--"; the comparison ignores case.
QString unsafeDirective(const QStringList &words)
{
    if (words.isEmpty())
        return {};
    QString name = words.first();
    if (name.startsWith(QLatin1String("--")))
        name = name.mid(2); // openvpn accepts the command-line spelling in files too
    const QString key = name.toLower();
    // The prefix test covers the whole management family, such as management-hold, without listing
    // each name.
    if (unsafeNames().contains(key) || key.startsWith(QLatin1String("management")))
        return name;
    if (key == QLatin1String("setenv") && words.size() > 1) {
        // "setenv opt <directive> ..." is the directive itself, marked optional.
        if (words.at(1) == QLatin1String("opt"))
            return unsafeDirective(words.mid(2)).isEmpty() ? QString() : name;
        if (isLoaderVariable(words.at(1)))
            return name;
    }
    if (key == QLatin1String("http-proxy") && words.size() > 3) {
        const QString auth = words.at(3);
        if (auth != QLatin1String("auto") && auth != QLatin1String("auto-nct"))
            return name; // a credentials file root would read and send to the proxy
    }
    // A fourth word here is a credentials file, as with http-proxy, but there are no "auto"
    // keywords to let through.
    if (key == QLatin1String("socks-proxy") && words.size() > 3)
        return name;
    return {};
}

BuiltConfig buildConfig(const QString &authPath, const QString &config)
{
    BuiltConfig built;
    QStringList kept;
    // Open inline blocks; lines inside any block but <connection> are data, not directives.
    QStringList blocks;
    for (const QString &piece : config.split(QLatin1Char('\n'))) {
        const QStringList words = openVpnWords(piece);
        if (!blocks.isEmpty() && blocks.last() != QLatin1String("connection")) {
            // Inside a data block only its own closing tag counts, so a certificate line that
            // resembles a directive is kept as it is.
            if (piece.trimmed().startsWith(QStringLiteral("</") + blocks.last() + QLatin1Char('>')))
                blocks.removeLast();
            kept << piece;
            continue;
        }
        if (const QString open = tagName(words, false); !open.isEmpty()) {
            blocks << open;
            kept << piece;
            continue;
        }
        if (!blocks.isEmpty() && tagName(words, true) == blocks.last()) {
            blocks.removeLast();
            kept << piece;
            continue;
        }
        // Left out because the same directive is added below with the path of our credentials
        // file.
        if (piece.trimmed() == QLatin1String("auth-user-pass"))
            continue;
        if (const QString unsafe = unsafeDirective(words); !unsafe.isEmpty()) {
            built.dropped << unsafe;
            continue;
        }
        kept << piece;
    }
    QString text = kept.join(QLatin1Char('\n'));
    // Without a final newline the first added directive would run into the profile's last line.
    if (!text.endsWith(QLatin1Char('\n')))
        text += QLatin1Char('\n');
    QString path = authPath;
    // openvpn treats a backslash in double quotes as an escape, so C:\a\b is written as C:/a/b.
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // Only openvpn's own helpers (ip, route, ifconfig) may run; never a program the profile names.
    text += QStringLiteral("script-security 1\n");
    text += QStringLiteral("auth-user-pass \"") + path + QStringLiteral("\"\n");
    built.text = text;
    return built;
}

QString buildConfigFile(const QString &authPath, const QString &config)
{
    return buildConfig(authPath, config).text;
}
