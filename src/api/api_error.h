#pragma once

// The failures a server call can raise, besides DecodeError (json_read.h) for an answer of the wrong shape.

#include <QString>

#include <stdexcept>

namespace murel {

// A response with status 400 or more.
class ApiError : public std::runtime_error {
public:
    ApiError(int status, QString body);

    int status() const { return m_status; }
    const QString &body() const { return m_body; }
    // The body's "error" member when the body is a JSON object with a string there, else "error".
    QString code() const;
    // "ApiError({status}, {code})"
    QString toString() const;

private:
    int m_status;
    QString m_body;
};

// The server could not be reached (no connection, name resolution, reset).
class TransportError : public std::runtime_error {
public:
    explicit TransportError(const QString &message) : std::runtime_error(message.toStdString()) {}
    QString message() const { return QString::fromStdString(what()); }
};

// The server was reached and answered, but its answer is larger than the client takes for that request. A
// TransportError still (the answer is dropped like a broken transfer) so that every caller that retries or
// reports a dropped connection keeps doing so; a caller that can ask for less (a smaller page) or say what
// really happened catches this first.
class AnswerTooLargeError : public TransportError {
public:
    explicit AnswerTooLargeError(const QString &message) : TransportError(message) {}
};

} // namespace murel
