#pragma once

#include <QString>

#include <concepts>
#include <cstddef>
#include <string_view>
#include <type_traits>

namespace l10n_detail {

struct Row {
    std::u16string_view key;
    std::u16string_view en;
    std::u16string_view zh;
};

// Every string table of src/l10n, in one array that both the compiler and the lookups read
// (the include list is generated from the folder, so a new table is part of it at once).
inline constexpr Row kRows[] = {
#include "l10n/string_tables.inc"
};
inline constexpr std::size_t kRowCount = sizeof(kRows) / sizeof(kRows[0]);

// Not constexpr on purpose: reaching it while the compiler checks a key stops the build, and
// its name is what the compiler's message shows.
void textKeyIsNotInTheStringTables();

consteval std::size_t rowOf(std::u16string_view key)
{
    for (std::size_t i = 0; i < kRowCount; ++i)
        if (kRows[i].key == key)
            return i;
    textKeyIsNotInTheStringTables();
    return kRowCount;
}

consteval std::size_t rowOf(const char *key, std::size_t size)
{
    for (std::size_t i = 0; i < kRowCount; ++i) {
        const std::u16string_view k = kRows[i].key;
        bool same = k.size() == size;
        for (std::size_t c = 0; same && c < size; ++c)
            same = k[c] == char16_t(key[c]);
        if (same)
            return i;
    }
    textKeyIsNotInTheStringTables();
    return kRowCount;
}

} // namespace l10n_detail

// A key of the string tables, checked while compiling: `text(u"loginTitle")` builds, a misspelt
// literal does not. Keys made at run time (a country key from a row) go through the QString
// overloads instead, which answer the key itself when it is unknown.
class TextKey final {
public:
    template <std::size_t N>
    consteval TextKey(const char16_t (&key)[N]) // NOLINT(google-explicit-constructor): literals convert
        : _row(l10n_detail::rowOf(std::u16string_view(key, N - 1)))
    {}
    // "key" as well as u"key": keys are plain ASCII, and a narrow literal must not slip past the
    // check by turning into a QString.
    template <std::size_t N>
    consteval TextKey(const char (&key)[N]) // NOLINT(google-explicit-constructor)
        : _row(l10n_detail::rowOf(key, N - 1))
    {}

    [[nodiscard]] constexpr std::u16string_view name() const { return l10n_detail::kRows[_row].key; }
    [[nodiscard]] QString toString() const { return view(name()); }
    [[nodiscard]] QString english() const { return view(l10n_detail::kRows[_row].en); }
    [[nodiscard]] QString chinese() const { return view(l10n_detail::kRows[_row].zh); }

    // The table's own characters, not a copy: they live as long as the program.
    [[nodiscard]] static QString view(std::u16string_view s)
    {
        return QString::fromRawData(reinterpret_cast<const QChar *>(s.data()), qsizetype(s.size()));
    }

private:
    std::size_t _row;
};

// What the unchecked lookups take: a key made at run time, never a literal (an array), which
// belongs to TextKey.
template <class S>
concept RuntimeTextKey = std::convertible_to<const S &, QString> && !std::is_array_v<S>;
