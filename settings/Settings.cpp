#include "settings/Settings.h"

#include "platform/Errors.h"
#include "settings/IniFile.h"
#include "settings/MyTypes.h"

namespace {

const QString kMain = QStringLiteral("Main");
const QString kTabInfo = QStringLiteral("TabInfo");

// The toolkit adds a window's position and size (its right edge is left + width - 1) in plain
// ints, and holds no size above this. A stored value past it would wrap there, so it is treated
// as missing.
constexpr std::int32_t kMaxPlacement = 16777215;

std::int32_t ReadPlacement(const IniFile& ini, const QString& section, const QString& key, std::int32_t current)
{
    const std::int32_t value = ini.ReadInteger(section, key, current);
    return (value < -kMaxPlacement || value > kMaxPlacement) ? current : value;
}

} // namespace

ConnectionProfileRead LoadFrameSettings(IWindowPlacement& frame, const ConnectionProfile& current)
{
    const IniFile ini(IniFileName());
    if (!ini.Exists())
        return {current, nullptr};

    if (ini.ReadBool(kMain, QStringLiteral("State"), false)) {
        // The restored size stays the frame's own default one; the stored geometry is not read.
        frame.SetMaximized(true);
    } else {
        frame.SetLeft(ReadPlacement(ini, kMain, QStringLiteral("Left"), frame.Left()));
        frame.SetTop(ReadPlacement(ini, kMain, QStringLiteral("Top"), frame.Top()));
        frame.SetWidth(ReadPlacement(ini, kMain, QStringLiteral("Width"), frame.Width()));
        frame.SetHeight(ReadPlacement(ini, kMain, QStringLiteral("Height"), frame.Height()));
        frame.SetMaximized(false);
    }
    return ReadConnectionProfile(ini, current);
}

void LoadTabInfoSettings(IWindowPlacement& window)
{
    const IniFile ini(IniFileName());
    if (!ini.Exists())
        return;
    window.SetLeft(ReadPlacement(ini, kTabInfo, QStringLiteral("Left"), window.Left()));
    window.SetTop(ReadPlacement(ini, kTabInfo, QStringLiteral("Top"), window.Top()));
}

void SaveSettings(const IWindowPlacement& frame, const ConnectionProfile& connection, const IWindowPlacement& tabInfo)
{
    IniFile ini(IniFileName());

    if (frame.Maximized()) {
        // Only the state: the geometry of the last normal run stays for the next restore.
        ini.WriteBool(kMain, QStringLiteral("State"), true);
    } else {
        ini.WriteInteger(kMain, QStringLiteral("Left"), frame.Left());
        ini.WriteInteger(kMain, QStringLiteral("Top"), frame.Top());
        ini.WriteInteger(kMain, QStringLiteral("Width"), frame.Width());
        ini.WriteInteger(kMain, QStringLiteral("Height"), frame.Height());
        ini.WriteBool(kMain, QStringLiteral("State"), false);
    }

    // A typed password that cannot be sealed is left out (never written in the clear) and
    // reported after everything else is saved.
    const QString sealError = WriteConnectionProfile(ini, connection);

    ini.WriteInteger(kTabInfo, QStringLiteral("Left"), tabInfo.Left());
    ini.WriteInteger(kTabInfo, QStringLiteral("Top"), tabInfo.Top());

    // One write of the whole file: it either holds every new value or stays as it was.
    ini.UpdateFile();

    if (!sealError.isEmpty())
        throw EError(sealError);
}
