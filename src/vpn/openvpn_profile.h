#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// An OpenVPN profile read the way openvpn itself reads a configuration file, and written back
// so that openvpn reads exactly the model. Depends on QtCore only.

// One entry of a profile: a directive line, an inline block "<name>...</name>" of key or
// certificate text, or a "<connection>" block with directives of its own.
struct OpenVpnEntry {
    enum class Kind { directive, inlineBlock, connection };
    Kind kind = Kind::directive;
    // directive: its words, the name first (one leading "--" removed); blocks: {name}.
    QStringList words;
    // inlineBlock: the data lines, trimmed, comments left out.
    QStringList lines;
    // connection: its directives.
    QList<OpenVpnEntry> entries;
};

// Models compared entry by entry (QList's own == cannot see through the nesting).
[[nodiscard]] bool sameOpenVpnEntries(const QList<OpenVpnEntry> &a, const QList<OpenVpnEntry> &b);

struct OpenVpnProfileRead {
    QList<OpenVpnEntry> entries;
    // Non-empty when the text cannot be read safely: why, with the line number.
    QString refused;
};

// Lines of 255 bytes or more are read by openvpn in pieces; every line must be shorter.
inline constexpr int kOpenVpnMaxLineBytes = 254;

// The words of one line as openvpn's own line parser splits them. Returns an error text (and
// leaves `words` partial) for a line openvpn would not take, or a non-ASCII byte outside a comment.
[[nodiscard]] QString openVpnWords(const QByteArray &line, QStringList *words);

// Reads a whole profile: refuses NUL and other control characters but tab (a CR right before
// a LF ends the line with it), any line of 255 bytes or more, non-ASCII outside comments,
// unclosed quotes or blocks, and block data that is not PEM, base64 or hex text.
[[nodiscard]] OpenVpnProfileRead readOpenVpnProfile(const QByteArray &text);

// Why an entry may not go to openvpn run as root, or empty when it is on the allow-list.
// `inConnection`: the entry sits inside a <connection> block.
[[nodiscard]] QString unsafeOpenVpnEntry(const OpenVpnEntry &entry, bool inConnection = false);

// Why root must not run openvpn on this configuration: it must be a profile the allow-list takes
// whole, ending in the one "auth-user-pass" line that names `authPath`. Empty when it may run.
[[nodiscard]] QString refusedForRoot(const QByteArray &text, const QString &authPath);

// One directive a line, canonical quoting, blocks re-emitted.
[[nodiscard]] QByteArray writeOpenVpnProfile(const QList<OpenVpnEntry> &entries);

// A word as openvpn reads it back unchanged: bare when plain, else double-quoted.
[[nodiscard]] QByteArray quoteOpenVpnWord(const QString &word);
