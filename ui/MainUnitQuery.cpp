// The frame's query command and the CSV save command.
#include "ui/MainUnit.h"

void TMainForm::SQLItemClick() {}
void TMainForm::SaveAsSpeedButtonClick() {}
