// One section of an INI-style settings file.
//
// The file is lines of text: "[name]" starts a section, "key=value" is a key
// line of the section above it, lines starting with ';' are comments. Section
// and key names match without regard to letter case; blanks around names and
// values do not count. Writing a key changes only that key's line (or adds
// it, and its section where needed): every other line of the file stays as
// the user wrote it.
#pragma once

#include "Platform.h"

#include <QString>

#include <optional>
#include <utility>

namespace nexalwin {

// The value of `key` in `section` of an INI text; nothing when the section or
// key is missing. The first matching line counts.
std::optional<QString> iniValue(const QString& text, const QString& section, const QString& key);

// `text` with `key` in `section` set to `value`.
QString iniWithValue(const QString& text, const QString& section, const QString& key,
                     const QString& value);

class IniSection {
public:
    explicit IniSection(Platform& platform) : platform_(platform) {}

    void setFile(const QString& path) { file_ = path; }
    void setSection(const QString& name) { section_ = name; }

    // The value and true when the file holds a non-empty value for the key;
    // otherwise `defaultValue` and false.
    std::pair<QString, bool> readKey(const QString& key, const QString& defaultValue) const;
    // True when the file was written.
    bool writeKey(const QString& key, const QString& value) const;

private:
    Platform& platform_;
    QString file_;
    QString section_;
};

} // namespace nexalwin
