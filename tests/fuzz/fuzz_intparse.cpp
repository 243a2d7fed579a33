// The integer reader takes typed ports and hand-edited settings: any text must give either a
// value or the conversion error, and a value must survive being written back in decimal.
#include "platform/Codec.h"
#include "platform/Errors.h"
#include "platform/IntParse.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString text = Codec::FromSystemCP(QByteArrayView(reinterpret_cast<const char*>(data), qsizetype(size)));
    std::int32_t value = 0;
    const bool ok = TryStrToInt(text, value);
    try {
        const std::int32_t again = StrToInt(text);
        if (!ok || again != value)
            std::abort();
    } catch (const EConvertError&) {
        if (ok)
            std::abort();
    }
    if (ok) {
        std::int32_t back = 0;
        if (!TryStrToInt(QString::number(value), back) || back != value)
            std::abort();
    }
    return 0;
}
