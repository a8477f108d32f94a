#pragma once

#include "Result.h"
#include "ShotTypes.h"

#include <optional>
#include <utility>
#include <variant>

// A value, or the image error whose description the user sees.
template <typename T> class ShotResult {
public:
    ShotResult(T value)
        : m_state(std::move(value)) {}
    ShotResult(ShotError error)
        : m_state(error) {}

    bool ok() const { return std::holds_alternative<T>(m_state); }
    explicit operator bool() const { return ok(); }
    const T &value() const { return std::get<T>(m_state); }
    T &value() { return std::get<T>(m_state); }
    T takeValue() { return std::move(std::get<T>(m_state)); }
    ShotError error() const { return std::get<ShotError>(m_state); }

private:
    std::variant<T, ShotError> m_state;
};

// Outcome of writing an image or an export to a file: success, an image error, or the file system's own
// failure.
class WriteStatus {
public:
    WriteStatus() = default;
    WriteStatus(ShotError error)
        : m_problem(error) {}
    WriteStatus(Failure failure)
        : m_problem(std::move(failure)) {}

    bool ok() const { return !m_problem.has_value(); }
    explicit operator bool() const { return ok(); }
    std::optional<ShotError> shotError() const;
    // The file system's failure, or nullptr.
    const Failure *fileFailure() const;
    // The text the user sees: the image error's description, or the platform's text of the file failure.
    QString description() const;

private:
    std::optional<std::variant<ShotError, Failure>> m_problem;
};
