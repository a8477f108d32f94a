#pragma once

#include "Result.h"

#include <QByteArray>
#include <QObject>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <memory>
#include <optional>

// The user's defaults: a suite of typed values keyed by name. Value types: bool, integer (qlonglong),
// double, string, string list, bytes (QByteArray), map (QVariantMap of those types) and list (QVariantList
// of those types). Every change is announced by changed(key) and, in the file-backed store, written out at
// once. This base class keeps the values in memory only and is the test double.
class Defaults : public QObject {
    Q_OBJECT
public:
    explicit Defaults(QObject *parent = nullptr);
    ~Defaults() override;

    bool contains(const QString &key) const { return m_values.contains(key); }
    QVariant value(const QString &key) const { return m_values.value(key); }
    QStringList keys() const { return m_values.keys(); }

    // A Boolean as stored: a Boolean, a number (0 is false) or one of the words other tools and older files
    // write for one ("true"/"false", "yes"/"no", "on"/"off", "1"/"0", in any case, blanks around); nothing
    // for anything else or an absent key.
    std::optional<bool> booleanValue(const QString &key) const { return boolean(m_values.value(key)); }
    // Absent or not a Boolean as booleanValue reads one: false.
    bool boolValue(const QString &key) const { return booleanValue(key).value_or(false); }
    // Absent, not bytes: nothing.
    std::optional<QByteArray> dataValue(const QString &key) const;
    // Absent or not a list of strings only: nothing.
    std::optional<QStringList> stringListValue(const QString &key) const;
    std::optional<QString> stringValue(const QString &key) const;
    // Numbers only (an integer or a double); anything else gives nothing.
    std::optional<double> doubleValue(const QString &key) const;
    std::optional<qlonglong> integerValue(const QString &key) const;

    // Stores a value; an invalid QVariant removes the key. Values of other types are refused (false).
    bool set(const QString &key, const QVariant &value);
    void remove(const QString &key);
    // Removes every key (the smoke test empties its suite at start).
    void clear();
    // Waits until every change so far is written out; a failure when the last write did not reach the disk
    // (the values stay in memory). The in-memory store has nothing to write.
    virtual Status flush() { return {}; }

    // Holds back writing out while it lives: changes made meanwhile are announced at once as usual and
    // written out together, once, when the outermost batch ends.
    class Batch {
    public:
        explicit Batch(Defaults &defaults);
        ~Batch();
        Batch(const Batch &) = delete;
        Batch &operator=(const Batch &) = delete;

    private:
        Defaults &m_defaults;
    };

    // The reading of booleanValue for any value.
    static std::optional<bool> boolean(const QVariant &value);

    // Whether a value may be stored: one of the types listed above, recursively.
    static bool isStorable(const QVariant &value);
    static QVariant normalized(const QVariant &value);

Q_SIGNALS:
    void changed(const QString &key);

protected:
    // Called after every change with the whole suite; the file-backed store writes it out.
    virtual void persist(const QVariantMap &values) { Q_UNUSED(values); }
    void loadValues(QVariantMap values) { m_values = std::move(values); }
    const QVariantMap &allValues() const { return m_values; }

private:
    void written();

    QVariantMap m_values;
    int m_batchDepth = 0;
    bool m_batchDirty = false;
};
