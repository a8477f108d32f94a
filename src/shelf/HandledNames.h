#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

// The names of the inbox files that were on the shelf or in Recent, kept sorted: a name is found by a binary
// search, and the list goes to the store as it is, without being rebuilt and sorted at every save. A user's
// inbox may hold thousands of them.
class HandledNames {
public:
    HandledNames() = default;
    // Sorted, each name once.
    explicit HandledNames(QStringList names);

    bool contains(const QString &name) const;
    // True when the name was not there before.
    bool insert(const QString &name);
    // Takes out every name of the set; true when one was there.
    bool removeAll(const QSet<QString> &names);

    // The names in sorted order.
    const QStringList &list() const { return m_names; }
    qsizetype size() const { return m_names.size(); }

private:
    QStringList m_names;
};
