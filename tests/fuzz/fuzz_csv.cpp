// A CSV file must keep its grid whatever the cells hold: read back by a strict reader of the
// format we promise, every cell comes back as the bytes it was written as. The input is split
// into a small grid; each cell is given to the writer in one of its three forms, mostly as
// text made of Windows-1251 bytes (whose round trip is exact), and now and then large enough
// to cross the writer's block.
#include "FuzzScratch.h"

#include "platform/Codec.h"
#include "platform/CsvWriter.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <QByteArray>
#include <QString>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace {

using Records = std::vector<std::vector<QByteArray>>;

bool NeedsQuotes(const QByteArray& field)
{
    return field.contains(';') || field.contains('"') || field.contains('\r') || field.contains('\n');
}

// The format as we promise it: ";" between fields, CR LF after every line, the last included;
// a field holding ";", '"', CR or LF is quoted with its quotes doubled, and no other field is,
// save a line of one empty cell, written as "".
// Anything else is a malformed file.
std::optional<Records> ReadStrictCsv(const QByteArray& bytes)
{
    Records records;
    std::vector<QByteArray> record;
    const qsizetype n = bytes.size();
    qsizetype i = 0;
    while (i < n) {
        QByteArray field;
        const qsizetype quoteStart = i;
        if (bytes[i] == '"') {
            ++i;
            for (;;) {
                const qsizetype quote = bytes.indexOf('"', i);
                if (quote < 0)
                    return std::nullopt; // unterminated quote
                field += QByteArrayView(bytes).sliced(i, quote - i);
                i = quote + 1;
                if (i < n && bytes[i] == '"') {
                    field += '"';
                    ++i;
                    continue;
                }
                break;
            }
            // The one quoted field that needs no quotes: a line holding a single empty cell is
            // written as "" so that readers do not drop it as a blank line.
            const bool wholeEmptyLine = field.isEmpty() && record.empty() && i + 1 < n && bytes[i] == '\r' &&
                                        bytes[i + 1] == '\n' && (quoteStart == 0 || bytes[quoteStart - 1] == '\n');
            if (!NeedsQuotes(field) && !wholeEmptyLine)
                return std::nullopt; // quoted without need
        } else {
            // Up to the next ";" or CR; a quote or LF before it has no place in an unquoted field.
            qsizetype end = n;
            for (char stop : {';', '\r'}) {
                const qsizetype at = bytes.indexOf(stop, i);
                if (at >= 0 && at < end)
                    end = at;
            }
            field = bytes.sliced(i, end - i);
            if (field.contains('"') || field.contains('\n'))
                return std::nullopt;
            i = end;
        }
        record.push_back(field);
        if (i < n && bytes[i] == ';') {
            ++i;
            if (i == n)
                return std::nullopt; // a separator must be followed by a field and a line end
            continue;
        }
        if (i + 1 < n && bytes[i] == '\r' && bytes[i + 1] == '\n') {
            i += 2;
            records.push_back(std::move(record));
            record.clear();
            continue;
        }
        return std::nullopt; // a lone CR, or text after a closing quote
    }
    if (!record.empty())
        return std::nullopt; // the last line lacks its CR LF
    return records;
}

// A text in the system code page: a character the page cannot hold is "?", a surrogate pair
// being one character.
QByteArray ExpectedSystemCP(QStringView text)
{
    static const std::array<int, 65536> byteOf = [] {
        std::array<int, 65536> table;
        table.fill(-1);
        for (int b = 0; b < 256; ++b)
            table[Codec::SystemCPChar(static_cast<unsigned char>(b))] = b;
        return table;
    }();
    QByteArray out(text.size(), Qt::Uninitialized);
    qsizetype used = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && QChar::isLowSurrogate(text[i + 1].unicode())) {
            out[used++] = '?';
            ++i;
        } else {
            out[used++] = byteOf[c] >= 0 ? char(byteOf[c]) : '?';
        }
    }
    out.truncate(used);
    return out;
}

QString Utf16Of(const std::string& raw)
{
    QString text(qsizetype(raw.size() / 2), Qt::Uninitialized);
    for (qsizetype i = 0; i < text.size(); ++i)
        text[i] = QChar(char16_t((static_cast<unsigned char>(raw[2 * i]) << 8) | static_cast<unsigned char>(raw[2 * i + 1])));
    return text;
}


} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider input(data, size);
    const int columns = input.ConsumeIntegralInRange<int>(1, 5);
    const int rows = input.ConsumeIntegralInRange<int>(0, 6);

    const QString path = FuzzScratchFile("grid.csv");
    Records expected;
    bool bigDone = false; // one big cell per input keeps a run within milliseconds
    try {
        CsvWriter writer(path);
        for (int r = 0; r < rows; ++r) {
            std::vector<QByteArray> line;
            for (int c = 0; c < columns; ++c) {
                const std::uint8_t how = input.ConsumeIntegral<std::uint8_t>();
                std::string raw = input.ConsumeRandomLengthString(64);
                // Now and then a cell of bytes or of text is blown up to within 128 bytes of the
                // writer's 1 MB block, either side, so that it fills, crosses or bypasses the
                // block (only those two forms: converting a megabyte under the fuzzer's
                // instrumentation would slow every run down).
                if ((how >> 3) == 31 && how % 5 < 2 && !raw.empty() && !bigDone) {
                    const std::size_t target = (std::size_t(1) << 20) - 128 + (raw.size() * 7) % 256;
                    while (raw.size() < target)
                        raw += raw;
                    raw.resize(target);
                    bigDone = true;
                }
                const QByteArray bytes(raw.data(), qsizetype(raw.size()));
                switch (how % 5) {
                case 0: // bytes already in the system code page
                    writer.SystemCPCell(bytes);
                    line.push_back(bytes);
                    break;
                case 1: // text made of system code page characters
                    writer.TextCell(Codec::FromSystemCP(bytes));
                    line.push_back(bytes);
                    break;
                case 2: // the same characters arriving as UTF-8
                    writer.Utf8Cell(Codec::ToUtf8(Codec::FromSystemCP(bytes)));
                    line.push_back(bytes);
                    break;
                case 3: // any UTF-8 bytes: written as the screen shows them
                    writer.Utf8Cell(bytes);
                    line.push_back(ExpectedSystemCP(Codec::FromUtf8(bytes)));
                    break;
                default: { // any UTF-16 text, lone surrogates included
                    const QString text = Utf16Of(raw);
                    writer.TextCell(text);
                    line.push_back(ExpectedSystemCP(text));
                    break;
                }
                }
            }
            writer.EndLine();
            expected.push_back(std::move(line));
        }
        writer.Close();
    } catch (...) {
        FuzzFail("writing to a writable folder failed");
    }

    const std::optional<Records> read = ReadStrictCsv(FuzzReadFile(path));
    if (!read)
        FuzzFail("the file is not well-formed CSV");
    if (*read != expected)
        FuzzFail("a cell did not come back as written");
    return 0;
}
