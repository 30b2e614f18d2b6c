#pragma once
// Reads one text entry of the top-level dictionary of a property list file,
// in its XML form or its binary form ("bplist00").
#include <QByteArray>
#include <QString>
#include <optional>

namespace korvantis {

// The text under `key` of the top-level dictionary; none when the data is
// not a property list, the top level is no dictionary, the key is missing or
// its value is not a text.
std::optional<QString> propertyListText(const QByteArray& data, const QString& key);

// propertyListText of the file's contents; none when it cannot be read.
std::optional<QString> readPropertyListText(const QString& path, const QString& key);

}  // namespace korvantis
