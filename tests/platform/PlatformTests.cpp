/*
 * Pins down the small conversions and error helpers that other code depends on, mostly as tables
 * of input and exact expected result. Integer text is read by two entry points that must agree,
 * one returning a flag and one throwing; code-page and UTF-8 text is converted in both directions;
 * error classes are compared by the wording they build. The last part runs throwing code under a
 * guard and reads back what reached the recorded dialogs. The tests share no state, so they can
 * run in any order.
 */
#include "platform/Checked.h"
#include "platform/Codec.h"
#include "platform/Dialogs.h"
#include "platform/Errors.h"
#include "platform/IntParse.h"
#include "platform/TextUtil.h"
#include "support/GTestQt.h"
#include "support/RecordingDialogs.h"

#include <gtest/gtest.h>

#include <QSet>

#include <cerrno>
#include <limits>

// ---- the integer reader -------------------------------------------------------------------

struct IntCase {
    // Held as UTF-8 and decoded before parsing, so a case may contain characters outside ASCII.
    const char* text;
    bool ok;
    // Compared only when ok is true; the rejected cases put 0 here as filler.
    std::int32_t value;
};

// GoogleTest finds this by argument type and uses it to print the parameter; without it a failing
// case would be shown as the raw bytes of the struct.
void PrintTo(const IntCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }

class IntParseTest : public ::testing::TestWithParam<IntCase> {};

TEST_P(IntParseTest, ReadsOrRejects)
{
    const IntCase& c = GetParam();
    const QString text = QString::fromUtf8(c.text);
    // 12345 is the expected value of no case, so a reader that reports success without storing a
    // result fails the comparison below.
    std::int32_t value = 12345;
    EXPECT_EQ(TryStrToInt(text, value), c.ok) << c.text;
    if (c.ok) {
        EXPECT_EQ(value, c.value) << c.text;
        EXPECT_EQ(StrToInt(text), c.value);
    } else {
        // Caught by hand because the wording matters as well as the type: the message must quote
        // the input untrimmed, so "12 " is reported with its trailing space.
        try {
            StrToInt(text);
            ADD_FAILURE() << "accepted " << c.text;
        } catch (const EConvertError& e) {
            EXPECT_EQ(e.Message(), QLatin1Char('\'') + text + QStringLiteral("' is not a valid integer value"));
        }
    }
}

// Hexadecimal may fill all 32 bits and is then taken as signed, so $FFFFFFFF gives -1, while
// decimal 2147483648 is out of range. Leading zeros do not count towards the limit: $000000010 has
// nine digits and gives 16, but $123456789 needs more than 32 bits. A leading space is skipped; a
// tab, a trailing space and full-width digits are rejected.
INSTANTIATE_TEST_SUITE_P(Table, IntParseTest,
                         ::testing::Values(IntCase{" 12", true, 12}, IntCase{"+7", true, 7},
                                           IntCase{"-0x10", true, -16}, IntCase{"$FFFFFFFF", true, -1},
                                           IntCase{"x1a", true, 26}, IntCase{"0X7fffffff", true, 2147483647},
                                           IntCase{"$000000010", true, 16}, IntCase{"0x40", true, 64},
                                           IntCase{"-2147483648", true, std::numeric_limits<std::int32_t>::min()},
                                           IntCase{"2147483647", true, 2147483647}, IntCase{"007", true, 7},
                                           IntCase{"-0", true, 0}, IntCase{"99999", true, 99999},
                                           IntCase{"", false, 0}, IntCase{"12 ", false, 0},
                                           IntCase{"1 2", false, 0}, IntCase{"2147483648", false, 0},
                                           IntCase{"-2147483649", false, 0}, IntCase{"0x", false, 0},
                                           IntCase{"$", false, 0}, IntCase{"$123456789", false, 0},
                                           IntCase{"abc", false, 0}, IntCase{"+-1", false, 0},
                                           IntCase{"\t5", false, 0}, IntCase{"１２", false, 0},
                                           IntCase{"99999999999999999999", false, 0}, IntCase{"0x1g", false, 0},
                                           IntCase{" ", false, 0}, IntCase{"-", false, 0}));

// ---- Windows-1251 and UTF-8 -----------------------------------------------------------------

TEST(Codec, EveryByteRoundTripsThroughText)
{
    QByteArray all;
    for (int b = 0; b < 256; ++b)
        all.append(char(b));
    const QString text = Codec::FromSystemCP(all);
    ASSERT_EQ(text.size(), 256);
    EXPECT_EQ(Codec::ToSystemCP(text), all);
    // A set drops repeats, so 256 entries mean that no two bytes decode to the same character.
    QSet<char16_t> distinct;
    for (QChar c : text)
        distinct.insert(c.unicode());
    EXPECT_EQ(distinct.size(), 256);
}

TEST(Codec, KnownCharactersOfThePage)
{
    // Windows-1251 assigns nothing to 0x98; it must become the control character of the same
    // number, or that byte would be lost on the way back.
    struct {
        unsigned char byte;
        char16_t ch;
    } cases[] = {{0x41, u'A'},      {0x00, 0},         {0x80, u'Ђ'},      {0x88, u'€'}, {0x98, 0x0098},
                 {0xA8, u'Ё'},      {0xB8, u'ё'},      {0xB9, u'№'},      {0xC0, u'А'}, {0xDF, u'Я'},
                 {0xE0, u'а'},      {0xFF, u'я'},      {0xA5, u'Ґ'},      {0xB4, u'ґ'}, {0x96, u'–'}};
    for (const auto& c : cases) {
        EXPECT_EQ(Codec::SystemCPChar(c.byte), c.ch) << int(c.byte);
        EXPECT_EQ(Codec::ToSystemCP(QString(QChar(c.ch))), QByteArray(1, char(c.byte))) << int(c.byte);
    }
}

TEST(Codec, CharactersOutsideThePageBecomeOneQuestionMark)
{
    EXPECT_EQ(Codec::ToSystemCP(u"a中b"), QByteArray("a?b"));
    EXPECT_EQ(Codec::ToSystemCP(QString::fromUtf8("x\xF0\x9F\x98\x80y")), QByteArray("x?y")); // one emoji, one '?'
    EXPECT_EQ(Codec::ToSystemCP(u"Привет"), QByteArray("\xCF\xF0\xE8\xE2\xE5\xF2"));
}

TEST(Codec, InvalidUtf8BecomesReplacementCharacter)
{
    // The literal is split because b is a hex digit and would otherwise join the \xFF escape. 0xFF
    // is never valid in UTF-8, and 0xC3 opens a two-byte sequence that the end of the input cuts
    // short.
    const QString text = Codec::FromUtf8(QByteArray("a\xFF" "b\xC3", 4));
    EXPECT_TRUE(text.startsWith(u'a'));
    EXPECT_TRUE(text.contains(QChar(0xFFFD)));
    EXPECT_TRUE(text.contains(u'b'));
    EXPECT_EQ(Codec::FromUtf8("\xD0\x9F\xD1\x80\xD0\xB8"), QStringLiteral("При"));
    EXPECT_EQ(Codec::FromUtf8(QByteArray("a\0b", 3)).size(), 3); // zero bytes are characters too
}

TEST(Codec, ServerTextFollowsTheUtf8Flag)
{
    const QByteArray utf8 = QStringLiteral("Таблица").toUtf8();
    EXPECT_EQ(Codec::FromServer(utf8, true), QStringLiteral("Таблица"));
    // With the flag off, the same bytes are read one character each: the 7 letters take 14 bytes
    // and come out as 14 wrong characters, with no error.
    EXPECT_EQ(Codec::FromServer(utf8, false), Codec::FromSystemCP(utf8));
    EXPECT_EQ(Codec::ToServer(u"Таблица", true), utf8);
    EXPECT_EQ(Codec::ToServer(u"Таблица", false), Codec::ToSystemCP(u"Таблица"));
}

// ---- errors, checked conversions, the report -----------------------------------------------

TEST(Errors, MessagesAsTheProgramShowsThem)
{
    EXPECT_EQ(ERangeError().Message(), QStringLiteral("Range check error"));
    EXPECT_EQ(EIntOverflow().Message(), QStringLiteral("Integer overflow"));
    EXPECT_EQ(EConvertError(QStringLiteral("abc")).Message(), QStringLiteral("'abc' is not a valid integer value"));
    EXPECT_EQ(EIniFileException(QStringLiteral("/x/y.ini")).Message(), QStringLiteral("Unable to write to /x/y.ini"));
    struct {
        int err;
        const char* text;
    } io[] = {{ENOENT, "File not found"},     {ENAMETOOLONG, "Invalid filename"}, {EMFILE, "Too many open files"},
              {EACCES, "File access denied"}, {ENOSPC, "Disk full"},              {EIO, "I/O error 5"}};
    // EIO stands for a code without wording of its own, so its number, 5 on Linux, appears in the
    // text.
    for (const auto& c : io)
        EXPECT_EQ(EInOutError(c.err).Message(), QString::fromUtf8(c.text));
    EXPECT_TRUE(EFOpenError(QStringLiteral("/tmp/q.sql"), ENOENT).Message().contains(QStringLiteral("/tmp/q.sql")));
}

TEST(Checked, NarrowingRaisesTheRangeError)
{
    EXPECT_EQ(CheckedInt32(std::uint64_t(2147483647)), 2147483647);
    EXPECT_EQ(CheckedInt32(std::int64_t(-5)), -5);
    EXPECT_THROW(CheckedInt32(std::uint64_t(2147483648u)), ERangeError);
    // Converted to a signed type before the check, this value would turn into -1 and pass.
    EXPECT_THROW(CheckedInt32(std::numeric_limits<std::uint64_t>::max()), ERangeError);
    EXPECT_THROW(CheckedInt32(std::int64_t(-2147483649LL)), ERangeError);
    EXPECT_THROW(CheckedAdd(2147483647, 1), EIntOverflow);
    EXPECT_EQ(CheckedAdd(-1, 1), 0);
}

TEST(ErrorReport, FullStopRule)
{
    // The last character decides: one that sorts above '.' gets a full stop, while '.' and
    // anything below it, such as a space, leaves the text alone. Empty text has no last character
    // and stays empty.
    EXPECT_EQ(WithFullStop(QStringLiteral("Range check error")), QStringLiteral("Range check error."));
    EXPECT_EQ(WithFullStop(QStringLiteral("Done.")), QStringLiteral("Done."));
    EXPECT_EQ(WithFullStop(QStringLiteral("Wow!")), QStringLiteral("Wow!"));     // '!' sorts below '.'
    EXPECT_EQ(WithFullStop(QStringLiteral("a, ")), QStringLiteral("a, "));
    EXPECT_EQ(WithFullStop(QStringLiteral("x/")), QStringLiteral("x/."));        // '/' sorts above
    EXPECT_EQ(WithFullStop(QStringLiteral("'' is not a valid integer value")),
              QStringLiteral("'' is not a valid integer value."));
    EXPECT_EQ(WithFullStop(QString()), QString());
}

TEST(ErrorReport, GuardedShowsTheErrorAndSkipsTheRest)
{
    RecordingDialogs dialogs;
    bool after = false;
    Guarded([&] {
        throw ERangeError();
        after = true; // NOLINT: never reached
    });
    // Guarded must also stop exceptions from outside the program's own classes: a standard one
    // shows its what() text with the full stop added, and a thrown int, having no text, gives the
    // general message.
    Guarded([] { throw std::runtime_error("boom"); });
    Guarded([] { throw 42; });
    EXPECT_FALSE(after);
    EXPECT_EQ(dialogs.Errors(),
              QStringList({QStringLiteral("Range check error."), QStringLiteral("boom."), QStringLiteral("Unknown error.")}));
    EXPECT_TRUE(dialogs.Infos().isEmpty());
}

TEST(TrimLeftBlanks, RemovesOnlyLeadingSpacesAndTabs)
{
    EXPECT_EQ(TrimLeftBlanks(QByteArray("  \tselect 1 ")), QByteArray("select 1 "));
    // A line break is not a blank here, so trimming stops at the first character.
    EXPECT_EQ(TrimLeftBlanks(QByteArray("\r\nselect")), QByteArray("\r\nselect"));
    EXPECT_EQ(TrimLeftBlanks(QStringLiteral(" x")), QStringLiteral("x"));
    // Text with nothing left after the blanks raises an error instead of returning empty, so a
    // caller must be ready for the exception; empty input does the same.
    EXPECT_THROW(TrimLeftBlanks(QByteArray(" \t  ")), ERangeError);
    EXPECT_THROW(TrimLeftBlanks(QByteArray()), ERangeError);
}
