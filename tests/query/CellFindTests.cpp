// Text found in cells as the grid shows them, whatever its case: Cyrillic and Latin in UTF-8 and
// in the system code page, characters whose case folds to another script's letter, ill-formed
// bytes shown as U+FFFD, and only as far as the grid shows a long cell.
#include "platform/Codec.h"
#include "support/GTestQt.h"
#include "ui/result/CellFind.h"

#include <gtest/gtest.h>

namespace {

struct TMatchCase {
    const char* name;
    QString text;
    QByteArray cell;
    bool utf8;
    bool found;
};

class CellMatch : public ::testing::TestWithParam<TMatchCase> {};

QByteArray Cp1251(const QString& text)
{
    return Codec::ToSystemCP(text);
}

} // namespace

TEST_P(CellMatch, FindsTheTextWhateverItsCase)
{
    const TMatchCase& c = GetParam();
    EXPECT_EQ(TextMatcher(c.text, c.utf8).InCell(c.cell), c.found);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CellMatch,
    ::testing::Values(
        TMatchCase{"cyrillic_lower_in_mixed", QStringLiteral("иголка"), "Иголка в стоге", true, true},
        TMatchCase{"cyrillic_upper_in_lower", QStringLiteral("ИГОЛК"), "стог с иголкой", true, true},
        TMatchCase{"yo_matches_its_capital", QStringLiteral("ёж"), "ЁЖИК", true, true},
        TMatchCase{"ye_is_not_yo", QStringLiteral("е"), "Ёлка", true, false},
        TMatchCase{"latin", QStringLiteral("abc"), "xxABCxx", true, true},
        TMatchCase{"not_there", QStringLiteral("abd"), "xxABCxx", true, false},
        TMatchCase{"kelvin_sign_folds_to_k", QStringLiteral("k"), "\xE2\x84\xAA", true, true},
        TMatchCase{"long_s_folds_to_s", QStringLiteral("s"), "\xC5\xBF", true, true},
        TMatchCase{"system_code_page", QStringLiteral("привет"), Cp1251(QStringLiteral("ПРИВЕТ мир")), false, true},
        TMatchCase{"system_code_page_not_there", QStringLiteral("пока"), Cp1251(QStringLiteral("ПРИВЕТ мир")), false, false},
        TMatchCase{"digits", QStringLiteral("12"), "0123", true, true},
        TMatchCase{"after_ill_formed_bytes", QStringLiteral("a"), "\xFF\xFE" "A", true, true},
        TMatchCase{"ill_formed_shown_as_replacement", QString(QChar(0xFFFD)), "x\xFFy", true, true},
        TMatchCase{"longer_than_the_cell", QStringLiteral("abcdef"), "abc", true, false},
        TMatchCase{"within_what_the_grid_shows", QStringLiteral("ab"), QByteArray(16382, 'x') + "ab", true, true},
        TMatchCase{"beyond_what_the_grid_shows", QStringLiteral("ab"), QByteArray(16383, 'x') + "ab", true, false}),
    [](const auto& p) { return std::string(p.param.name); });

// The grid's "NULL" is text that can be found, and a text of number signs may be in a number.
TEST(CellMatchKinds, NullAndNumbers)
{
    EXPECT_TRUE(TextMatcher(QStringLiteral("nul"), true).InNull());
    EXPECT_FALSE(TextMatcher(QStringLiteral("x"), true).InNull());
    EXPECT_TRUE(TextMatcher(QStringLiteral("2024-01 1E5"), true).InNumbers());
    EXPECT_FALSE(TextMatcher(QStringLiteral("a1"), true).InNumbers());
    EXPECT_TRUE(TextMatcher(QString(), true).Empty());
    EXPECT_FALSE(TextMatcher(QString(), true).InCell("anything"));
}
