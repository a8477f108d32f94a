#pragma once

#include "Result.h"

#include <QString>

#include <memory>

// The single-instance lock: an advisory flock on "instance.lock" in the application's data folder. The lock
// lives as long as this object (and in practice until the process ends; the kernel drops it then).
class InstanceLock {
public:
    ~InstanceLock();
    InstanceLock(const InstanceLock &) = delete;
    InstanceLock &operator=(const InstanceLock &) = delete;

    // The lock when this process now holds it; nullptr when another process holds it; a failure otherwise
    // (the folder cannot be created, the file cannot be opened, flock fails for another reason).
    static Result<std::shared_ptr<InstanceLock>> acquire(const QString &path);

    int descriptor() const { return m_descriptor; }

private:
    explicit InstanceLock(int descriptor)
        : m_descriptor(descriptor) {}
    int m_descriptor;
};
