#include "settings/Settings.h"

void LoadFrameSettings(IWindowPlacement&, DMySQL&) {}
void LoadTabInfoSettings(IWindowPlacement&) {}
void SaveSettings(const IWindowPlacement&, const DMySQL&, const IWindowPlacement&) {}
