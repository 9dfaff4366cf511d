// Shared by the component dialogs: a fixed-size dialog with a dialog border, centred on the
// screen.
#pragma once

#include <QDialog>
#include <QSize>

// Gives dialog the fixed client size and centres it on its screen's available area.
void PlaceFixedDialog(QDialog& dialog, QSize client);
