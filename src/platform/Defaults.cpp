#include "Defaults.h"

Defaults::Defaults(QObject *parent)
    : QObject(parent) {}

Defaults::~Defaults() = default;

std::optional<bool> Defaults::boolean(const QVariant &value) {
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool();
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Double:
        return value.toDouble() != 0.0;
    case QMetaType::QString: {
        const QString word = value.toString().trimmed().toLower();
        if (word == u"true" || word == u"yes" || word == u"on" || word == u"1")
            return true;
        if (word == u"false" || word == u"no" || word == u"off" || word == u"0")
            return false;
        return std::nullopt;
    }
    default:
        return std::nullopt;
    }
}

std::optional<QByteArray> Defaults::dataValue(const QString &key) const {
    const QVariant v = m_values.value(key);
    if (v.typeId() != QMetaType::QByteArray)
        return std::nullopt;
    return v.toByteArray();
}

std::optional<QStringList> Defaults::stringListValue(const QString &key) const {
    const QVariant v = m_values.value(key);
    if (v.typeId() == QMetaType::QStringList)
        return v.toStringList();
    if (v.typeId() == QMetaType::QVariantList) {
        QStringList list;
        for (const QVariant &element : v.toList()) {
            if (element.typeId() != QMetaType::QString)
                return std::nullopt;
            list << element.toString();
        }
        return list;
    }
    return std::nullopt;
}

std::optional<QString> Defaults::stringValue(const QString &key) const {
    const QVariant v = m_values.value(key);
    if (v.typeId() != QMetaType::QString)
        return std::nullopt;
    return v.toString();
}

std::optional<double> Defaults::doubleValue(const QString &key) const {
    const QVariant v = m_values.value(key);
    if (v.typeId() != QMetaType::LongLong && v.typeId() != QMetaType::Double)
        return std::nullopt;
    return v.toDouble();
}

std::optional<qlonglong> Defaults::integerValue(const QString &key) const {
    const QVariant v = m_values.value(key);
    if (v.typeId() == QMetaType::LongLong)
        return v.toLongLong();
    if (v.typeId() == QMetaType::Double)
        return qlonglong(v.toDouble());
    return std::nullopt;
}

bool Defaults::isStorable(const QVariant &value) {
    switch (value.typeId()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::Double:
    case QMetaType::QString:
    case QMetaType::QStringList:
    case QMetaType::QByteArray:
        return true;
    case QMetaType::QVariantMap: {
        const QVariantMap map = value.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            if (!isStorable(it.value()))
                return false;
        return true;
    }
    case QMetaType::QVariantList: {
        for (const QVariant &element : value.toList())
            if (!isStorable(element))
                return false;
        return true;
    }
    default:
        return false;
    }
}

QVariant Defaults::normalized(const QVariant &value) {
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
        return QVariant(value.toLongLong());
    case QMetaType::QVariantMap: {
        QVariantMap map = value.toMap();
        for (auto it = map.begin(); it != map.end(); ++it)
            it.value() = normalized(it.value());
        return map;
    }
    case QMetaType::QVariantList: {
        QVariantList list = value.toList();
        for (QVariant &element : list)
            element = normalized(element);
        return list;
    }
    default:
        return value;
    }
}

bool Defaults::set(const QString &key, const QVariant &value) {
    if (!value.isValid()) {
        remove(key);
        return true;
    }
    if (!isStorable(value))
        return false;
    m_values.insert(key, normalized(value));
    written();
    Q_EMIT changed(key);
    return true;
}

void Defaults::remove(const QString &key) {
    if (!m_values.remove(key))
        return;
    written();
    Q_EMIT changed(key);
}

void Defaults::clear() {
    const QStringList removed = m_values.keys();
    m_values.clear();
    written();
    for (const QString &key : removed)
        Q_EMIT changed(key);
}

void Defaults::written() {
    if (m_batchDepth > 0) {
        m_batchDirty = true;
        return;
    }
    persist(m_values);
}

Defaults::Batch::Batch(Defaults &defaults)
    : m_defaults(defaults) {
    ++m_defaults.m_batchDepth;
}

Defaults::Batch::~Batch() {
    if (--m_defaults.m_batchDepth > 0 || !m_defaults.m_batchDirty)
        return;
    m_defaults.m_batchDirty = false;
    m_defaults.persist(m_defaults.m_values);
}
