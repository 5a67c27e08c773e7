#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>

#include <exception>

// Errors thrown by BackendClient. Services catch them and answer records; text() is the
// ordinary description callers may show or log (it never holds a token or the anonymous key).
// The text of any error as the user may read it (a BackendError's what() is its text).
inline QString errorText(const std::exception &e)
{
    return QString::fromUtf8(e.what());
}

class BackendError : public std::exception {
public:
    explicit BackendError(QString text);
    [[nodiscard]] const char *what() const noexcept override { return _utf8.constData(); }
    [[nodiscard]] QString text() const { return _text; }

private:
    QString _text;
    QByteArray _utf8;
};

// A refusal of the authentication service (/auth/v1). `message` is the service's own text
// ("Invalid login credentials"); `code` its machine code ("invalid_credentials"), may be empty.
// Status 0: the client refused before sending (e.g. no session for a call that needs one).
class AuthError final : public BackendError {
public:
    AuthError(QString message, int status, QString code);
    [[nodiscard]] QString message() const { return _message; }
    [[nodiscard]] int status() const { return _status; }
    [[nodiscard]] QString code() const { return _code; }

private:
    QString _message;
    int _status;
    QString _code;
};

// A refusal of the REST interface (/rest/v1): the database's error body, plus the HTTP status.
// Also thrown when an answer cannot be read as what was asked for (code "PGRST_CLIENT").
class RestError final : public BackendError {
public:
    RestError(QString code, QString message, QString details, QString hint, int status);
    [[nodiscard]] QString code() const { return _code; }
    [[nodiscard]] QString message() const { return _message; }
    [[nodiscard]] QString details() const { return _details; }
    [[nodiscard]] QString hint() const { return _hint; }
    [[nodiscard]] int status() const { return _status; }

private:
    QString _code, _message, _details, _hint;
    int _status;
};

// A server-side function answered with a status outside 2xx. `body` is the decoded answer:
// a QVariantMap/QVariantList for JSON, a QString for anything else, null when empty.
class FunctionError final : public BackendError {
public:
    FunctionError(int status, QVariant body);
    [[nodiscard]] int status() const { return _status; }
    [[nodiscard]] QVariant body() const { return _body; }

private:
    int _status;
    QVariant _body;
};

// No HTTP answer: the time limit ran out, or the network failed.
class TransportError final : public BackendError {
public:
    TransportError(QString text, bool timedOut);
    [[nodiscard]] bool timedOut() const { return _timedOut; }

private:
    bool _timedOut;
};
