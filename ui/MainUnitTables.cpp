// The frame's commands around the connection and the table structure window.
#include "ui/MainUnit.h"

void TMainForm::ConnectItemClick() {}
void TMainForm::SelectDBItemClick() {}
void TMainForm::TabInfoItemClick() {}
void TMainForm::RefreshTableList() {}
void TMainForm::RefreshInfoTable(const QString&) {}
