#pragma once

#include <QDBusArgument>
#include <QDBusVariant>
#include <QMetaType>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

namespace tavrenhold {

// A value as Qt DBus hands it over, with its wrappers taken off, at any depth: a QDBusVariant gives
// what it holds; a QDBusArgument gives a QVariantMap for a dictionary (keys as text), a QVariantList
// for an array or a structure, or its basic value; the entries of maps and lists are unwrapped too.
// Object paths stay QDBusObjectPath, `as` QStringList and `ay` QByteArray, as Qt DBus gives them.
// An argument is read once: unwrap a value once and keep the result.
[[nodiscard]] inline QVariant plainDBusValue(const QVariant &value);

namespace detail {

inline QVariant plainDBusArgument(const QDBusArgument &arg)
{
    switch (arg.currentType()) {
    case QDBusArgument::BasicType:
    case QDBusArgument::VariantType: return plainDBusValue(arg.asVariant());
    case QDBusArgument::ArrayType: {
        QVariantList list;
        arg.beginArray();
        while (!arg.atEnd())
            list << plainDBusValue(arg.asVariant());
        arg.endArray();
        return list;
    }
    case QDBusArgument::StructureType: {
        QVariantList list;
        arg.beginStructure();
        while (!arg.atEnd())
            list << plainDBusValue(arg.asVariant());
        arg.endStructure();
        return list;
    }
    case QDBusArgument::MapType: {
        QVariantMap map;
        arg.beginMap();
        while (!arg.atEnd()) {
            arg.beginMapEntry();
            const QVariant key = plainDBusValue(arg.asVariant());
            const QVariant entry = plainDBusValue(arg.asVariant());
            arg.endMapEntry();
            map.insert(key.toString(), entry);
        }
        arg.endMap();
        return map;
    }
    case QDBusArgument::MapEntryType:
    case QDBusArgument::UnknownType: break;
    }
    return {};
}

} // namespace detail

inline QVariant plainDBusValue(const QVariant &value)
{
    if (value.metaType() == QMetaType::fromType<QDBusVariant>())
        return plainDBusValue(value.value<QDBusVariant>().variant());
    if (value.metaType() == QMetaType::fromType<QDBusArgument>())
        return detail::plainDBusArgument(value.value<QDBusArgument>());
    if (value.metaType() == QMetaType::fromType<QVariantMap>()) {
        QVariantMap map = value.toMap();
        for (auto it = map.begin(); it != map.end(); ++it)
            it.value() = plainDBusValue(it.value());
        return map;
    }
    if (value.metaType() == QMetaType::fromType<QVariantList>()) {
        QVariantList list = value.toList();
        for (QVariant &item : list)
            item = plainDBusValue(item);
        return list;
    }
    return value;
}

} // namespace tavrenhold
