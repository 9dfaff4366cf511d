// Fixed-size, centred dialogs (dialog_placement.h).
#include "db/components/ui/dialog_placement.h"

#include <QScreen>

// The flags give a title and close button without resizing. Centring example: an area centred at
// (960, 540) and a client of 281 x 150 give a top-left of (820, 465). Without a screen, the
// position is left as it is.
void PlaceFixedDialog(QDialog& dialog, QSize client) {
  dialog.setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                        Qt::WindowCloseButtonHint);
  dialog.setFixedSize(client);
  if (const QScreen* screen = dialog.screen()) {
    const QRect area = screen->availableGeometry();
    dialog.move(area.center() - QPoint(client.width() / 2, client.height() / 2));
  }
}
