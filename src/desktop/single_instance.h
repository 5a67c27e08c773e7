#pragma once

#include <QLocalServer>
#include <QLockFile>
#include <QObject>

#include <memory>

// One running client per user. The first start takes a lock file and listens on a local socket
// beside it; a later start sends its request there (the first then shows and raises its window)
// and ends. A lock or socket left behind by a crashed run is taken over: the lock names its
// process, which no longer runs.
class SingleInstance final : public QObject {
    Q_OBJECT

public:
    enum class Role {
        primary,    // this process is the one instance; requests arrive as `activated`
        handedOver, // another instance took the request: end with exit code 0
        alone,      // no hand-over point could be made; run without one
    };

    // `directory`: where the lock and socket go (default: the user's runtime folder).
    explicit SingleInstance(QString directory = {}, QObject *parent = nullptr);
    ~SingleInstance() override;

    [[nodiscard]] Role claim(const QByteArray &request = "show");
    [[nodiscard]] QString socketPath() const;

    [[nodiscard]] static QString defaultDirectory();

Q_SIGNALS:
    void activated(const QByteArray &request);

private:
    bool _handOver(const QByteArray &request);
    void _serve();

    QString _dir;
    std::unique_ptr<QLockFile> _lock;
    std::unique_ptr<QLocalServer> _server;
};
