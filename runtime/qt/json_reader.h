// What the JSON layout readers share: the first error with the place it was found, the check
// that an object has only the keys its kind may have, texts, and the document's top object.
#pragma once

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QString>
#include <set>
#include <string>

namespace rt::qt {

struct JsonReader {
    std::string where;  // "control 3", "band 1" ...
    std::string error;  // the first error, with its place

    bool Fail(const std::string& what) {
        if (error.empty()) error = where.empty() ? what : where + ": " + what;
        return false;
    }

    bool Keys(const QJsonObject& o, const std::set<QString>& allowed) {
        for (auto it = o.begin(); it != o.end(); ++it)
            if (allowed.count(it.key()) == 0)
                return Fail("unknown property \"" + it.key().toStdString() + "\"");
        return true;
    }

    bool Text(const QJsonObject& o, const char* key, std::string& out) {
        if (!o.contains(key)) return true;
        if (!o[key].isString()) return Fail(std::string("\"") + key + "\" is not a text");
        out = o[key].toString().toStdString();
        return true;
    }

    // Parses `json`, whose top must be an object.
    bool Document(const QByteArray& json, QJsonObject& out) {
        QJsonParseError parse;
        const QJsonDocument document = QJsonDocument::fromJson(json, &parse);
        if (parse.error != QJsonParseError::NoError)
            return Fail("does not parse at offset " + std::to_string(parse.offset) + ": " +
                        parse.errorString().toStdString());
        if (!document.isObject()) return Fail("is not an object");
        out = document.object();
        return true;
    }
};

}  // namespace rt::qt
