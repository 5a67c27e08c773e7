#pragma once

#include "core/message_style.h"
#include "services/published_release.h"

#include <QObject>
#include <QQmlEngine>
#include <QString>
#include <QCoroTask>

#include <optional>

// A newer release than the one installed, as the update card shows it.
class OfferedRelease {
    Q_GADGET
    QML_VALUE_TYPE(offeredRelease)
    Q_PROPERTY(QString version MEMBER version FINAL)
    Q_PROPERTY(QString url MEMBER url FINAL)
    Q_PROPERTY(QString sha256 MEMBER sha256 FINAL)

public:
    QString version;
    QString url;
    QString sha256;
};

// The update offer: the installed version, a newer release when there is one, and its install.
class UpdateOffer : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("held by ConnectScreenState")
    // Empty when not known.
    Q_PROPERTY(QString installedVersion READ installedVersion NOTIFY changed FINAL)
    Q_PROPERTY(bool available READ available NOTIFY changed FINAL)
    // Meaningful only while available.
    Q_PROPERTY(OfferedRelease release READ release NOTIFY changed FINAL)
    Q_PROPERTY(bool installing READ installing NOTIFY changed FINAL)
    Q_DISABLE_COPY_MOVE(UpdateOffer)

public:
    using QObject::QObject;

    Q_INVOKABLE void install();

    QCoro::Task<void> _check();
    QCoro::Task<void> _install();

    [[nodiscard]] bool knowsInstalledVersion() const { return _installedVersion.has_value(); }
    [[nodiscard]] QString installedVersion() const { return _installedVersion.value_or(QString()); }
    [[nodiscard]] const std::optional<PublishedRelease> &availableRelease() const { return _availableRelease; }
    [[nodiscard]] bool available() const { return _availableRelease.has_value(); }
    [[nodiscard]] OfferedRelease release() const;
    [[nodiscard]] bool installing() const { return _installingUpdate; }

Q_SIGNALS:
    void changed();
    // A text for the window's message bar.
    void message(const QString &text, MessageStyles::MessageStyle style);

private:
    std::optional<QString> _installedVersion;
    std::optional<PublishedRelease> _availableRelease;
    bool _installingUpdate = false;
};
