#include "HandledNames.h"

#include <algorithm>

HandledNames::HandledNames(QStringList names)
    : m_names(std::move(names)) {
    m_names.sort();
    m_names.removeDuplicates();
}

bool HandledNames::contains(const QString &name) const {
    return std::binary_search(m_names.cbegin(), m_names.cend(), name);
}

bool HandledNames::insert(const QString &name) {
    const auto at = std::lower_bound(m_names.cbegin(), m_names.cend(), name);
    if (at != m_names.cend() && *at == name)
        return false;
    m_names.insert(at - m_names.cbegin(), name);
    return true;
}

bool HandledNames::removeAll(const QSet<QString> &names) {
    if (names.isEmpty())
        return false;
    return m_names.removeIf([&](const QString &name) { return names.contains(name); }) > 0;
}
