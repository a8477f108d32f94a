/*
 * Unpacks the problem held by a WriteStatus: shotError() and fileFailure() each answer for one of
 * the two kinds, and description() tries both, ending in an empty string on success.
 */
#include "ShotResult.h"

std::optional<ShotError> WriteStatus::shotError() const {
    if (m_problem && std::holds_alternative<ShotError>(*m_problem))
        return std::get<ShotError>(*m_problem);
    return std::nullopt;
}

// The pointer aims into this status and must not outlive it.
const Failure *WriteStatus::fileFailure() const {
    if (m_problem && std::holds_alternative<Failure>(*m_problem))
        return &std::get<Failure>(*m_problem);
    return nullptr;
}

QString WriteStatus::description() const {
    if (const auto error = shotError())
        return shotErrorDescription(*error);
    if (const Failure *failure = fileFailure())
        return failure->describe();
    return {};
}
