#include "IniSection.h"

#include <QStringList>

namespace nexalwin {

namespace {

// The name of a section line "[name]", or nothing for any other line.
std::optional<QString> sectionName(const QString& line) {
    const QString trimmed = line.trimmed();
    if (!trimmed.startsWith(QLatin1Char('['))) return std::nullopt;
    const qsizetype close = trimmed.indexOf(QLatin1Char(']'));
    if (close < 0) return std::nullopt;
    return trimmed.mid(1, close - 1).trimmed();
}

// Key name and value of a key line, or nothing for any other line.
std::optional<std::pair<QString, QString>> keyLine(const QString& line) {
    const QString trimmed = line.trimmed();
    if (trimmed.startsWith(QLatin1Char(';'))) return std::nullopt;
    const qsizetype equals = trimmed.indexOf(QLatin1Char('='));
    if (equals < 0) return std::nullopt;
    return std::pair{trimmed.left(equals).trimmed(), trimmed.mid(equals + 1).trimmed()};
}

bool sameName(const QString& a, const QString& b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

QStringList splitLines(const QString& text) {
    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString& line : lines)
        if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast(); // after the final newline
    return lines;
}

} // namespace

std::optional<QString> iniValue(const QString& text, const QString& section, const QString& key) {
    bool inSection = false;
    for (const QString& line : splitLines(text)) {
        if (const auto name = sectionName(line)) {
            inSection = sameName(*name, section);
        } else if (inSection) {
            if (const auto entry = keyLine(line); entry && sameName(entry->first, key))
                return entry->second;
        }
    }
    return std::nullopt;
}

QString iniWithValue(const QString& text, const QString& section, const QString& key,
                     const QString& value) {
    QStringList lines = splitLines(text);
    const QString newLine = key + QLatin1Char('=') + value;

    qsizetype insertAt = -1; // behind the last key line of the first matching section
    bool inSection = false;
    bool sectionSeen = false;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (const auto name = sectionName(lines[i])) {
            if (inSection) break; // the key is not in the section: add it there
            inSection = !sectionSeen && sameName(*name, section);
            if (inSection) {
                sectionSeen = true;
                insertAt = i + 1;
            }
        } else if (inSection) {
            if (const auto entry = keyLine(lines[i])) {
                if (sameName(entry->first, key)) {
                    lines[i] = newLine;
                    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
                }
                insertAt = i + 1;
            }
        }
    }
    if (sectionSeen) {
        lines.insert(insertAt, newLine);
    } else {
        if (!lines.isEmpty() && !lines.last().trimmed().isEmpty()) lines << QString();
        lines << QLatin1Char('[') + section + QLatin1Char(']') << newLine;
    }
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

std::pair<QString, bool> IniSection::readKey(const QString& key, const QString& defaultValue) const {
    const std::optional<QByteArray> content = platform_.readFile(file_);
    if (!content) return {defaultValue, false};
    const std::optional<QString> value = iniValue(QString::fromUtf8(*content), section_, key);
    if (!value || value->isEmpty()) return {defaultValue, false};
    return {*value, true};
}

bool IniSection::writeKey(const QString& key, const QString& value) const {
    const QString old = QString::fromUtf8(platform_.readFile(file_).value_or(QByteArray()));
    return platform_.replaceFile(file_, iniWithValue(old, section_, key, value).toUtf8());
}

} // namespace nexalwin
