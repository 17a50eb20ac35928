#pragma once
// The per-user settings store of the main program: application "Lucivue" -> section -> key ->
// text. Section and key names compare without regard to case, keys keep their creation order,
// texts of any length round-trip. Every call reads the store afresh, so instances started side
// by side share it (each key holds what was written last).
//
// Value forms as the windows read and write them. Numbers are written in the locale-neutral
// form ("2.5"), dates as month/day/year ("1/1/1900"), so a store reads the same whatever the
// user's locale.
#include <cstdint>
#include <string>
#include <utility>

#include <QDate>
#include <QList>
#include <QPair>
#include <QString>

#include "platform/SettingsStore.h"
#include "platform/com/HResult.h"

namespace shell {

inline constexpr const char* kApplicationName = "Lucivue";

class Settings {
public:
    using KeyValue = QPair<QString, QString>;

    explicit Settings(const QString& application = QString::fromLatin1(kApplicationName));

    // The value, or `defaultValue` when the key or its section is missing.
    QString ReadSetting(const QString& section, const QString& key, const QString& defaultValue = {}) const;
    // Creates the section and the key as needed and replaces the value; false when the store
    // cannot be written (errorText() says why).
    bool WriteSetting(const QString& section, const QString& key, const QString& value);
    // Deletes the key; false when it did not exist or the store cannot be written.
    bool RemoveSetting(const QString& section, const QString& key);
    // The (key, value) pairs in creation order; empty when the section is missing or empty.
    QList<KeyValue> ReadSection(const QString& section) const;

    // Typed reads: the stored text, or the default text when missing, converted. A text that
    // does not convert gives DISP_E_TYPEMISMATCH (or DISP_E_OVERFLOW when out of range).
    // boolean: "True"/"False" in any case, or a number (not 0 = True).
    com::Result<bool> ReadBoolean(const QString& section, const QString& key, const QString& defaultText) const;
    // integers: a number, rounded half to even.
    com::Result<int16_t> ReadInt16(const QString& section, const QString& key, int16_t defaultValue) const;
    com::Result<int32_t> ReadInt32(const QString& section, const QString& key, int32_t defaultValue) const;
    com::Result<float> ReadSingle(const QString& section, const QString& key, float defaultValue) const;
    com::Result<QDate> ReadDate(const QString& section, const QString& key, const QString& defaultText) const;

    bool WriteBoolean(const QString& section, const QString& key, bool value);
    bool WriteInteger(const QString& section, const QString& key, int64_t value);
    bool WriteSingle(const QString& section, const QString& key, float value);
    bool WriteDate(const QString& section, const QString& key, const QDate& value);

    // The conversions behind the typed reads and writes.
    static com::Result<bool> ParseBoolean(const QString& text);
    static QString BooleanText(bool value) { return value ? QStringLiteral("True") : QStringLiteral("False"); }
    static QString SingleText(float value);
    static QString DateText(const QDate& value);
    static com::Result<QDate> ParseDate(const QString& text);

    const platform::SettingsStore& store() const { return store_; }
    QString errorText() const { return QString::fromStdString(store_.errorText()); }

private:
    platform::SettingsStore store_;
};

} // namespace shell
