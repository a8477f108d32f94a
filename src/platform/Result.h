#pragma once

#include <QString>

#include <memory>
#include <optional>
#include <utility>
#include <variant>

// A failure returned as a value: which step failed, the system error number when there is one,
// a text for the user or the log, and the failure it wraps, if any.
struct Failure {
    QString step;
    int errorNumber = 0;
    QString message;
    std::shared_ptr<const Failure> underlying;

    static Failure fromErrno(QString step, int errorNumber, QString message = {});
    Failure wrapping(Failure inner) const;
    QString describe() const;
};

// A failure of step with a text and no system error number.
Failure fail(QString step, QString message);

template <typename T> class Result {
public:
    Result(T value) : m_state(std::move(value)) {}
    Result(Failure failure) : m_state(std::move(failure)) {}

    bool ok() const { return std::holds_alternative<T>(m_state); }
    explicit operator bool() const { return ok(); }
    const T &value() const { return std::get<T>(m_state); }
    T &value() { return std::get<T>(m_state); }
    const Failure &failure() const { return std::get<Failure>(m_state); }

private:
    std::variant<T, Failure> m_state;
};

// Result of an operation that yields nothing on success.
class Status {
public:
    Status() = default;
    Status(Failure failure) : m_failure(std::move(failure)) {}
    bool ok() const { return !m_failure.has_value(); }
    explicit operator bool() const { return ok(); }
    const Failure &failure() const { return *m_failure; }

private:
    std::optional<Failure> m_failure;
};
