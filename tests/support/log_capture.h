#pragma once

#include <QStringList>
#include <QtGlobal>

// Collects every log line written while it lives (then the previous handler is back), for tests
// that look for a line, or for a secret that must not be in any.
class LogCapture final {
public:
    LogCapture()
        : _previous(qInstallMessageHandler(&LogCapture::record))
    {
        lines().clear();
    }
    ~LogCapture() { qInstallMessageHandler(_previous); }
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    // The lines so far.
    [[nodiscard]] static QStringList &lines()
    {
        static QStringList all;
        return all;
    }
    [[nodiscard]] static QStringList containing(const QString &text) { return lines().filter(text); }

private:
    static void record(QtMsgType, const QMessageLogContext &, const QString &message) { lines().append(message); }
    QtMessageHandler _previous;
};
