/*
 * Turns profile text into a list of entries, decides whether each entry may reach an openvpn that
 * runs as root, and writes entries back as text. Reading starts in readOpenVpnProfile, which
 * splits and checks the raw lines and hands them to a Reader; the Reader cuts lines into words
 * with openVpnWords and gathers blocks. Reading judges form and block names but not directives, so
 * a profile that reads without complaint must still pass unsafeOpenVpnEntry, entry by entry.
 * refusedForRoot runs both stages on finished text. A refusal is a non-empty string giving the
 * reason, and the first one found ends the work.
 */
#include "vpn/openvpn_profile.h"

#include <QHash>
#include <QRegularExpression>

namespace {

// openvpn splits a line into at most this many words and ignores the rest.
constexpr int kMaxWords = 16;

// Argument counts leave out the directive's own name, and both bounds are inclusive. With {1, 3,
// true}, "remote host 1194 udp" has three arguments and fits, while a bare "remote" has none and
// does not.
struct Allowed {
    int minArgs;
    int maxArgs;
    bool inConnection; // openvpn takes it inside a <connection> block too
};

// What a client profile from the server may hold. Nothing here runs a program, loads code,
// or names a file, directory or port for root to read, write or listen on: the key and
// certificate options are taken only as inline blocks (kInlineKinds), and the few options
// that can name a file (auth-user-pass, http-proxy, socks-proxy) are checked in
// specialReason(). Names are compared as openvpn does, case and all.
const QHash<QString, Allowed> &allowList()
{
    // Built on the first call and kept for the run, so iterators into it stay valid between calls.
    // A name missing here is refused. The table limits only how many arguments an option takes, so
    // a new option whose values matter also needs a check in specialReason().
    static const QHash<QString, Allowed> list = {
        // mode and device
        {QStringLiteral("client"), {0, 0, false}},
        {QStringLiteral("pull"), {0, 0, false}},
        {QStringLiteral("tls-client"), {0, 0, false}},
        {QStringLiteral("dev"), {1, 1, false}},
        {QStringLiteral("dev-type"), {1, 1, false}},
        {QStringLiteral("persist-tun"), {0, 0, false}},
        {QStringLiteral("persist-key"), {0, 0, false}},
        // connection: where and how to reach the server
        {QStringLiteral("remote"), {1, 3, true}},
        {QStringLiteral("remote-random"), {0, 0, false}},
        {QStringLiteral("remote-random-hostname"), {0, 0, false}},
        {QStringLiteral("proto"), {1, 1, true}},
        // No lport, bind or local: root's openvpn never listens (the written profile says
        // "nobind" first); "port" then only names the server's port.
        {QStringLiteral("port"), {1, 1, true}},
        {QStringLiteral("rport"), {1, 1, true}},
        {QStringLiteral("nobind"), {0, 0, true}},
        {QStringLiteral("float"), {0, 0, true}},
        {QStringLiteral("resolv-retry"), {1, 1, false}},
        {QStringLiteral("connect-retry"), {1, 2, true}},
        {QStringLiteral("connect-retry-max"), {1, 1, false}},
        {QStringLiteral("connect-timeout"), {1, 1, true}},
        {QStringLiteral("server-poll-timeout"), {1, 1, false}},
        {QStringLiteral("explicit-exit-notify"), {0, 1, true}},
        {QStringLiteral("http-proxy"), {2, 4, true}},
        {QStringLiteral("http-proxy-option"), {1, 3, true}},
        {QStringLiteral("socks-proxy"), {1, 2, true}},
        // crypto of the data channel
        {QStringLiteral("cipher"), {1, 1, false}},
        {QStringLiteral("data-ciphers"), {1, 1, false}},
        {QStringLiteral("data-ciphers-fallback"), {1, 1, false}},
        {QStringLiteral("ncp-ciphers"), {1, 1, false}},
        {QStringLiteral("auth"), {1, 1, false}},
        {QStringLiteral("key-direction"), {1, 1, true}},
        {QStringLiteral("compress"), {0, 1, false}},
        {QStringLiteral("comp-lzo"), {0, 1, false}},
        {QStringLiteral("allow-compression"), {1, 1, false}},
        // TLS and checking the server
        {QStringLiteral("remote-cert-tls"), {1, 1, false}},
        {QStringLiteral("remote-cert-ku"), {1, kMaxWords - 1, false}},
        {QStringLiteral("remote-cert-eku"), {1, 1, false}},
        {QStringLiteral("verify-x509-name"), {1, 2, false}},
        {QStringLiteral("peer-fingerprint"), {1, 1, false}},
        {QStringLiteral("tls-version-min"), {1, 2, false}},
        {QStringLiteral("tls-version-max"), {1, 1, false}},
        {QStringLiteral("tls-cipher"), {1, 1, false}},
        {QStringLiteral("tls-ciphersuites"), {1, 1, false}},
        {QStringLiteral("tls-groups"), {1, 1, false}},
        {QStringLiteral("tls-cert-profile"), {1, 1, false}},
        {QStringLiteral("auth-nocache"), {0, 0, false}},
        // the user's credentials: only bare; the client supplies the file
        {QStringLiteral("auth-user-pass"), {0, 1, false}},
        // packet sizes and buffers
        {QStringLiteral("tun-mtu"), {1, 2, true}},
        {QStringLiteral("tun-mtu-extra"), {1, 1, true}},
        {QStringLiteral("link-mtu"), {1, 1, true}},
        {QStringLiteral("mssfix"), {0, 2, true}},
        {QStringLiteral("fragment"), {1, 2, true}},
        {QStringLiteral("mtu-disc"), {1, 1, true}},
        {QStringLiteral("sndbuf"), {1, 1, false}},
        {QStringLiteral("rcvbuf"), {1, 1, false}},
        {QStringLiteral("fast-io"), {0, 0, false}},
        {QStringLiteral("shaper"), {1, 1, false}},
        // routing and DNS
        {QStringLiteral("ifconfig"), {2, 2, false}},
        {QStringLiteral("ifconfig-ipv6"), {2, 2, false}},
        {QStringLiteral("topology"), {1, 1, false}},
        {QStringLiteral("route"), {1, 4, false}},
        {QStringLiteral("route-ipv6"), {1, 3, false}},
        {QStringLiteral("route-gateway"), {1, 1, false}},
        {QStringLiteral("route-metric"), {1, 1, false}},
        {QStringLiteral("route-delay"), {0, 2, false}},
        {QStringLiteral("route-nopull"), {0, 0, false}},
        {QStringLiteral("redirect-gateway"), {0, 6, false}},
        {QStringLiteral("redirect-private"), {0, 6, false}},
        {QStringLiteral("block-ipv6"), {0, 0, false}},
        {QStringLiteral("pull-filter"), {2, 2, false}},
        {QStringLiteral("allow-pull-fqdn"), {0, 0, false}},
        {QStringLiteral("dhcp-option"), {1, 2, false}},
        {QStringLiteral("dns"), {1, kMaxWords - 1, false}},
        {QStringLiteral("block-outside-dns"), {0, 0, false}},
        // timing: keepalive, renegotiation, handshakes
        {QStringLiteral("ping"), {1, 1, false}},
        {QStringLiteral("ping-restart"), {1, 1, false}},
        {QStringLiteral("ping-exit"), {1, 1, false}},
        {QStringLiteral("ping-timer-rem"), {0, 0, false}},
        {QStringLiteral("keepalive"), {2, 2, false}},
        {QStringLiteral("inactive"), {1, 2, false}},
        {QStringLiteral("hand-window"), {1, 1, false}},
        {QStringLiteral("tls-timeout"), {1, 1, false}},
        {QStringLiteral("tran-window"), {1, 1, false}},
        {QStringLiteral("reneg-sec"), {1, 2, false}},
        {QStringLiteral("reneg-bytes"), {1, 1, false}},
        {QStringLiteral("reneg-pkts"), {1, 1, false}},
        // log verbosity (never where the log goes: the client decides that)
        {QStringLiteral("verb"), {1, 1, false}},
        {QStringLiteral("mute"), {1, 1, false}},
        {QStringLiteral("mute-replay-warnings"), {0, 0, false}},
        // openvpn's own helpers only (0 or 1): the client appends "script-security 1" anyway
        {QStringLiteral("script-security"), {1, 1, false}},
    };
    return list;
}

// Inline blocks the profile may carry: keys, certificates, the CRL, fingerprints, and
// <connection> (whose directives are checked like the others).
const QStringList kInlineKinds = {
    QStringLiteral("ca"),           QStringLiteral("cert"),
    QStringLiteral("key"),          QStringLiteral("extra-certs"),
    QStringLiteral("tls-auth"),     QStringLiteral("tls-crypt"),
    QStringLiteral("tls-crypt-v2"), QStringLiteral("crl-verify"),
    QStringLiteral("pkcs12"),       QStringLiteral("peer-fingerprint"),
};
// Kept apart from kInlineKinds because its content is parsed as directives, not matched as key
// text.
const QString kConnection = QStringLiteral("connection");

// Counting the terminating zero as a blank lets openVpnWords finish a last unquoted word inside
// its loop, with no extra case afterwards.
bool space(char c)
{
    // openvpn's isspace() in the C locale, and the string's end.
    return c == '\0' || c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// PEM armour, base64 or hex (colons allowed, as in fingerprints).
bool isKeyText(const QString &line)
{
    // Neither pattern admits '<', so a stored line cannot pass for a closing tag when
    // writeOpenVpnProfile puts it back between tags. Spaces are taken only in armour lines:
    // "AB:CD:01" passes as data, "remote host" does not.
    static const QRegularExpression armour(QStringLiteral("^-----(BEGIN|END) [A-Za-z0-9 -]+-----$"));
    static const QRegularExpression data(QStringLiteral("^[A-Za-z0-9+/=:]+$"));
    return armour.match(line).hasMatch() || data.match(line).hasMatch();
}

// A cursor over `lines`. entries() and block() share `next`, and block() leaves it just past the
// closing tag so that entries() resumes there. Once `refused` is set, the entries gathered so far
// are partial, and the caller must look at `refused` before using them.
struct Reader {
    QList<QByteArray> lines;
    int next = 0;
    QString refused;
    int firstLine = 1; // the number of lines[0] in the whole profile

    QString lineRef(int index) const { return QStringLiteral("line %1").arg(firstLine + index); }

    // Reads directives and blocks up to the end of `lines`.
    QList<OpenVpnEntry> entries(bool inConnection)
    {
        QList<OpenVpnEntry> out;
        while (next < lines.size() && refused.isEmpty()) {
            // `next` moves on in the call below, so the index of this line is kept for the error
            // texts.
            const int number = next;
            QStringList words;
            if (const QString error = openVpnWords(lines.at(next++), &words); !error.isEmpty()) {
                refused = lineRef(number) + QStringLiteral(": ") + error;
                break;
            }
            if (words.isEmpty())
                continue;
            // openvpn takes the command-line spelling in files too, once.
            if (words.first().size() >= 3 && words.first().startsWith(QLatin1String("--")))
                words.first().remove(0, 2);
            const QString &first = words.first();
            // A tag must be alone on its line. "<ca> x" has two words and becomes a directive
            // named "<ca>", which the allow-list does not hold. "<>" counts as a tag with an empty
            // name, and that is refused below.
            const bool tag = words.size() == 1 && first.size() >= 2 && first.startsWith(QLatin1Char('<'))
                && first.endsWith(QLatin1Char('>'));
            if (!tag) {
                out.append({OpenVpnEntry::Kind::directive, words, {}, {}});
                continue;
            }
            const QString name = first.mid(1, first.size() - 2);
            // This also catches a <connection> within a <connection>, so the recursion through
            // block() never goes deeper than one level.
            if (inConnection) {
                refused = lineRef(number) + QStringLiteral(": no inline block may sit inside <connection>");
                break;
            }
            if (name != kConnection && !kInlineKinds.contains(name)) {
                refused =
                    lineRef(number) + QStringLiteral(": inline block <") + name + QStringLiteral("> is not allowed");
                break;
            }
            // block() may set `refused` and still return an entry; the loop condition then ends
            // the reading.
            out.append(block(name, number));
        }
        return out;
    }

    // The lines up to the closing tag, found as openvpn finds it: the first line that starts
    // with it after leading blanks.
    OpenVpnEntry block(const QString &name, int openedAt)
    {
        const QByteArray close = QByteArrayLiteral("</") + name.toLatin1() + '>';
        QList<QByteArray> data;
        // Index of the first line after the opening tag, kept because `next` runs on to the
        // closing one.
        int first = next;
        bool closed = false;
        while (next < lines.size()) {
            const QByteArray line = lines.at(next++);
            const QByteArray start = line.trimmed();
            // A line such as "</ca>x" still ends the block, but it is refused rather than having
            // its tail dropped. Blanks around the tag are fine, as both comparisons use the
            // trimmed line.
            if (start.startsWith(close)) {
                if (start != close)
                    refused = lineRef(next - 1) + QStringLiteral(": text after ") + QString::fromLatin1(close);
                closed = true;
                break;
            }
            data << line;
        }
        // The input ran out. The error points at the opening tag, because the last line of the
        // profile would not tell which block was left open.
        if (!closed) {
            refused = lineRef(openedAt) + QStringLiteral(": <") + name + QStringLiteral("> is never closed");
            return {};
        }
        if (name == kConnection) {
            Reader inner{data, 0, {}, firstLine + first};
            OpenVpnEntry entry{OpenVpnEntry::Kind::connection, {name}, {}, inner.entries(true)};
            // A refusal already set for this block's closing tag is kept; the inner one only fills
            // an empty place.
            if (!inner.refused.isEmpty() && refused.isEmpty())
                refused = QStringLiteral("in <connection>, ") + inner.refused;
            return entry;
        }
        OpenVpnEntry entry{OpenVpnEntry::Kind::inlineBlock, {name}, {}, {}};
        for (const QByteArray &raw : data) {
            // `first` now serves as the running line index. It must advance before the skip below,
            // or blank and comment lines would shift the numbers in later errors.
            const int number = first++;
            const QByteArray line = raw.trimmed();
            if (line.isEmpty() || line.startsWith('#'))
                continue; // PEM and key readers skip text outside their armour
            // Bytes of 0x80 and above become Latin-1 characters here, which isKeyText() does not
            // match. Block data never goes through openVpnWords, so its ASCII check does not cover
            // these lines.
            const QString text = QString::fromLatin1(line);
            if (!isKeyText(text)) {
                refused =
                    lineRef(number) + QStringLiteral(": not key or certificate text in <") + name + QLatin1Char('>');
                break;
            }
            entry.lines << text;
        }
        return entry;
    }
};

// A whole number from `min` to `max`, as openvpn's atoi would read a plain one.
bool numberWithin(const QString &text, int min, int max)
{
    // Six digits at most keep the value under 1000000, so toInt() cannot overflow. Signs, blanks
    // and trailing text are refused as well: atoi would read "5s" as 5, but here it is no number.
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,6}$"));
    if (!digits.match(text).hasMatch())
        return false;
    const int value = text.toInt();
    return value >= min && value <= max;
}

// Why a directive with special arguments is unsafe, or empty. `args` exclude the name.
QString specialReason(const QString &name, const QStringList &args)
{
    // Only ways of reaching a server; the server modes would make root's openvpn listen.
    static const QStringList protocols = {QStringLiteral("udp"),       QStringLiteral("tcp"),  QStringLiteral("udp4"),
                                          QStringLiteral("udp6"),      QStringLiteral("tcp4"), QStringLiteral("tcp6"),
                                          QStringLiteral("tcp-client")};
    // args.first() here and below relies on unsafeOpenVpnEntry having checked the argument count
    // first: the directives read this way have a minimum of one in the allow-list. Lowering such a
    // minimum to 0 would make these reads invalid.
    if (name == QLatin1String("proto") && !protocols.contains(args.first()))
        return QStringLiteral("proto ") + args.first() + QStringLiteral(" is not a client protocol");
    // A start gives up before the engine's 40-second limit, in a <connection> block as outside.
    if ((name == QLatin1String("connect-timeout") || name == QLatin1String("server-poll-timeout"))
        && !numberWithin(args.first(), 1, 38))
        return name + QStringLiteral(" above 38 seconds");
    // The first number is the wait between tries and the optional second is its upper limit.
    // "connect-retry 2 30" passes; "connect-retry 2 90" fails on the second number, and so does
    // anything that is not a plain number.
    if (name == QLatin1String("connect-retry")
        && (!numberWithin(args.first(), 0, 5) || (args.size() > 1 && !numberWithin(args.at(1), 0, 60))))
        return QStringLiteral("connect-retry above 5 seconds (at most 60 between later tries)");
    if (name == QLatin1String("connect-retry-max") && !numberWithin(args.first(), 1, 1))
        return QStringLiteral("connect-retry-max other than 1");
    // The one line that does name a file is taken off by refusedForRoot before the entries are
    // checked, so an argument seen here belongs to some other line.
    if (name == QLatin1String("auth-user-pass") && !args.isEmpty())
        return QStringLiteral("auth-user-pass names a file of its own");
    // Compared as text, so only the exact words "0" and "1" pass; "01" is refused.
    if (name == QLatin1String("script-security") && args.first() != QLatin1String("0")
        && args.first() != QLatin1String("1"))
        return QStringLiteral("script-security above 1");
    // Host and port are the first two arguments. "http-proxy host 8080 auto" has "auto" at index 2
    // and passes, while any word there other than the two listed would be taken as a file and is
    // refused.
    if (name == QLatin1String("http-proxy") && args.size() > 2) {
        static const QStringList asking = {QStringLiteral("auto"), QStringLiteral("auto-nct")};
        if (!asking.contains(args.at(2)))
            return QStringLiteral("http-proxy names a credentials file");
    }
    if (name == QLatin1String("socks-proxy") && args.size() > 2)
        return QStringLiteral("socks-proxy names a credentials file");
    return {};
}

} // namespace

bool sameOpenVpnEntries(const QList<OpenVpnEntry> &a, const QList<OpenVpnEntry> &b)
{
    // Equal sizes are required first, so that at(i) is valid in both lists below. Order counts:
    // the same directives in another sequence compare as different.
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (a.at(i).kind != b.at(i).kind || a.at(i).words != b.at(i).words || a.at(i).lines != b.at(i).lines
            || !sameOpenVpnEntries(a.at(i).entries, b.at(i).entries))
            return false;
    }
    return true;
}

QString openVpnWords(const QByteArray &line, QStringList *words)
{
    enum class State { initial, unquoted, quoted, singleQuoted };
    State state = State::initial;
    bool backslash = false;
    QByteArray parm;
    for (qsizetype i = 0;; ++i) {
        // The loop takes one step past the last byte and sees a zero there, which acts as the
        // blank that ends a final unquoted word.
        const char in = i < line.size() ? line.at(i) : '\0';
        if (static_cast<unsigned char>(in) >= 0x80)
            return QStringLiteral("text that is not plain ASCII outside a comment");
        char out = 0;
        bool done = false;
        // The backslash itself only sets the flag; the next byte is then read as escaped. Within
        // single quotes it is an ordinary character.
        if (!backslash && in == '\\' && state != State::singleQuoted) {
            backslash = true;
        } else {
            switch (state) {
            case State::initial:
                // Blanks between words are skipped here. A comment can start only in this state,
                // so "a#b" stays one word, while "a #b" gives "a" and drops the rest. Returning at
                // once also means that non-ASCII bytes in a comment are never looked at.
                if (!space(in)) {
                    if (in == ';' || in == '#')
                        return {}; // a comment, even after a backslash
                    if (!backslash && in == '"') {
                        state = State::quoted;
                    } else if (!backslash && in == '\'') {
                        state = State::singleQuoted;
                    } else {
                        out = in;
                        state = State::unquoted;
                    }
                }
                break;
            case State::unquoted:
                // An escaped blank does not end the word but becomes part of it.
                if (!backslash && space(in))
                    done = true;
                else
                    out = in;
                break;
            case State::quoted:
                if (!backslash && in == '"')
                    done = true;
                else
                    out = in;
                break;
            case State::singleQuoted:
                if (in == '\'')
                    done = true;
                else
                    out = in;
                break;
            }
            if (done) {
                *words << QString::fromLatin1(parm);
                parm.clear();
                state = State::initial;
            }
            // Inside double quotes or a bare word, `\"` gives a quote, whereas `\n` is refused
            // instead of being read as a plain "n". The zero at the line's end has no `out` and
            // passes by; an unfinished word is then caught after the loop.
            if (backslash && out && !(out == '\\' || out == '"' || space(out)))
                return QStringLiteral("a backslash before a character other than a backslash, a quote or a blank");
            backslash = false;
        }
        // `out` stays zero for blanks between words, for quote marks and for the line's end, none
        // of which belong to a word.
        if (out)
            parm += out;
        // Sixteen words pass; the seventeenth is refused as soon as it is complete, so no tail is
        // silently lost.
        if (words->size() > kMaxWords)
            return QStringLiteral("more words than openvpn reads on one line");
        if (in == '\0')
            break;
    }
    if (state == State::quoted || state == State::singleQuoted)
        return QStringLiteral("a quote that is never closed");
    // An unquoted word is still open only when a backslash escaped the final zero, as in `dev
    // tun\`: the zero then did not count as a blank.
    if (state != State::initial)
        return QStringLiteral("a backslash at the end");
    return {};
}

OpenVpnProfileRead readOpenVpnProfile(const QByteArray &text)
{
    Reader reader;
    // split() leaves an empty piece after a final line feed; it is removed, as it is not a line of
    // its own. Empty text gives one empty line, and thus a profile without entries and without a
    // refusal.
    reader.lines = text.split('\n');
    if (text.endsWith('\n'))
        reader.lines.removeLast();
    for (int i = 0; i < int(reader.lines.size()); ++i) {
        QByteArray &line = reader.lines[i];
        // Measured before the CR is cut off, so with Windows line ends a line has room for 253
        // bytes of its own.
        if (line.size() > kOpenVpnMaxLineBytes)
            return {{}, reader.lineRef(i) + QStringLiteral(" is 255 bytes or longer")};
        // Windows line ends: openvpn takes a CR before the LF as a blank, PEM readers skip it.
        if (line.endsWith('\r'))
            line.chop(1);
        // Only one CR was removed, so a second one, or one in mid-line, is refused here. A zero
        // byte has to be stopped too, since openVpnWords takes it for the end of the line and
        // would ignore what follows. Bytes of 0x80 and above are left to the later steps.
        for (const char c : line) {
            const auto u = static_cast<unsigned char>(c);
            if ((u < 0x20 && c != '\t') || u == 0x7f)
                return {{}, reader.lineRef(i) + QStringLiteral(" holds a control character")};
        }
    }
    OpenVpnProfileRead read;
    read.entries = reader.entries(false);
    read.refused = reader.refused;
    // A partial list never leaves this function. TunnelGuard::endpointsOf relies on that: it uses
    // the entries without looking at `refused`.
    if (!read.refused.isEmpty())
        read.entries.clear();
    return read;
}

// Judges the model alone, so it repeats checks the Reader makes and also holds for entries built
// in code. Blocks are settled first, then the setenv wrapper, the name, the argument count and
// finally the argument values.
QString unsafeOpenVpnEntry(const OpenVpnEntry &entry, bool inConnection)
{
    if (entry.kind == OpenVpnEntry::Kind::inlineBlock)
        return inConnection || !kInlineKinds.contains(entry.words.value(0))
            ? QStringLiteral("inline block <") + entry.words.value(0) + QStringLiteral("> is not allowed here")
            : QString();
    if (entry.kind == OpenVpnEntry::Kind::connection) {
        if (inConnection)
            return QStringLiteral("<connection> inside <connection>");
        // Each inner directive is judged with inConnection set, which limits it to the options
        // marked for that place in the allow-list.
        for (const OpenVpnEntry &inner : entry.entries) {
            if (const QString reason = unsafeOpenVpnEntry(inner, true); !reason.isEmpty())
                return QStringLiteral("in <connection>: ") + reason;
        }
        return {};
    }
    // A copy, because the "setenv opt" prefix is cut off below.
    QStringList words = entry.words;
    if (words.isEmpty())
        return QStringLiteral("an empty directive");
    // Refused by name to give a clear reason: an option that openvpn skips would leave the running
    // configuration different from the one checked here.
    if (words.first() == QLatin1String("ignore-unknown-option"))
        return QStringLiteral("ignore-unknown-option would let openvpn skip what it does not know");
    if (words.first() == QLatin1String("setenv")) {
        if (words.value(1) == QLatin1String("FORWARD_COMPATIBLE"))
            return QStringLiteral("setenv FORWARD_COMPATIBLE would let openvpn skip what it does not know");
        // "setenv opt block-outside-dns" has three words and goes on as "block-outside-dns" with
        // no arguments. With only two words there would be nothing left to check.
        if (words.value(1) != QLatin1String("opt") || words.size() < 3 || inConnection)
            return QStringLiteral("setenv is taken only as \"setenv opt\" before an allowed directive");
        // "setenv opt X ..." is X, its errors made warnings: check X itself.
        words.remove(0, 2);
        // These are refused behind "setenv opt" even in a form that is fine alone, such as a bare
        // auth-user-pass. Barring setenv itself also stops a second prefix, which would otherwise
        // need unwrapping again.
        static const QStringList special = {QStringLiteral("setenv"), QStringLiteral("auth-user-pass"),
                                            QStringLiteral("script-security")};
        if (special.contains(words.first()))
            return QStringLiteral("setenv opt ") + words.first() + QStringLiteral(" is not allowed");
    }
    const QString &name = words.first();
    // The iterator stays valid to the end because the table is static and const.
    const auto found = allowList().constFind(name);
    if (found == allowList().cend())
        return QStringLiteral("directive \"") + name + QStringLiteral("\" is not on the allow-list");
    if (inConnection && !found->inConnection)
        return QStringLiteral("directive \"") + name + QStringLiteral("\" is not allowed inside <connection>");
    const QStringList args = words.mid(1);
    // Must come before specialReason(), which reads the first argument without asking whether
    // there is one.
    if (args.size() < found->minArgs || args.size() > found->maxArgs)
        return QStringLiteral("directive \"") + name + QStringLiteral("\" with %1 arguments").arg(args.size());
    return specialReason(name, args);
}

QByteArray quoteOpenVpnWord(const QString &word)
{
    // An empty word does not match and is written as `""`, so it is not lost when read back. '#',
    // ';', quotes, blanks and backslashes are left out of the pattern because openVpnWords gives
    // them a meaning.
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_.,:/+=@%-]+$"));
    if (plain.match(word).hasMatch())
        return word.toLatin1();
    QByteArray quoted = "\"";
    // Only backslash and double quote need escaping within double quotes: `a b"c` becomes `"a
    // b\"c"`, which openVpnWords turns back into the same word.
    for (const QChar c : word) {
        if (c == QLatin1Char('\\') || c == QLatin1Char('"'))
            quoted += '\\';
        quoted += QString(c).toUtf8();
    }
    return quoted + '"';
}

QByteArray writeOpenVpnProfile(const QList<OpenVpnEntry> &entries)
{
    QByteArray text;
    // Directives become one line each. Both block kinds share a branch, since an inline block has
    // only `lines` and a connection only `entries`. Comments and blank lines were dropped on
    // reading and do not come back.
    for (const OpenVpnEntry &entry : entries) {
        switch (entry.kind) {
        case OpenVpnEntry::Kind::directive: {
            QByteArrayList words;
            for (const QString &word : entry.words)
                words << quoteOpenVpnWord(word);
            text += words.join(' ') + '\n';
            break;
        }
        case OpenVpnEntry::Kind::inlineBlock:
        case OpenVpnEntry::Kind::connection: {
            const QByteArray name = entry.words.value(0).toLatin1();
            text += '<' + name + ">\n";
            if (entry.kind == OpenVpnEntry::Kind::connection)
                text += writeOpenVpnProfile(entry.entries);
            for (const QString &line : entry.lines)
                text += line.toLatin1() + '\n';
            text += "</" + name + ">\n";
            break;
        }
        }
    }
    return text;
}

QString refusedForRoot(const QByteArray &text, const QString &authPath)
{
    // Works on the text itself, so the verdict does not depend on how the text was put together.
    OpenVpnProfileRead read = readOpenVpnProfile(text);
    if (!read.refused.isEmpty())
        return read.refused;
    // Looks at the last entry, so comments or blank lines may follow it. The emptiness test must
    // come first, as last() needs an entry. The path has to equal authPath exactly, after quotes
    // are removed.
    if (read.entries.isEmpty() || read.entries.last().kind != OpenVpnEntry::Kind::directive
        || read.entries.last().words != QStringList{QStringLiteral("auth-user-pass"), authPath})
        return QStringLiteral("the last line does not name the run directory's credentials file");
    // The credentials line has to go before the loop, because unsafeOpenVpnEntry refuses
    // auth-user-pass with an argument. Any earlier line of that kind stays in the list and is
    // refused.
    read.entries.removeLast();
    for (const OpenVpnEntry &entry : std::as_const(read.entries)) {
        if (const QString reason = unsafeOpenVpnEntry(entry); !reason.isEmpty())
            return reason;
    }
    return {};
}
