#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

// Puts the stand-in `osascript` (tests/support/fake_osascript) first on PATH for as long as the
// object lives. It runs the inner shell command of "do shell script ... with administrator
// privileges", or answers like a cancelled prompt.
class FakeOsascript final {
public:
    FakeOsascript();
    ~FakeOsascript();
    FakeOsascript(const FakeOsascript &) = delete;
    FakeOsascript &operator=(const FakeOsascript &) = delete;

    [[nodiscard]] bool isValid() const { return _valid; }
    // Its absolute path: the client runs osascript by path, never from PATH.
    [[nodiscard]] QString program() const { return _dir.filePath(QStringLiteral("osascript")); }
    void setCancelling(bool cancel);
    // Every script it was given, oldest first.
    [[nodiscard]] QStringList scripts() const;

private:
    QTemporaryDir _dir;
    QByteArray _oldPath;
    bool _valid = false;
};
