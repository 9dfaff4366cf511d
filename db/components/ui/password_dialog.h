// TVUZODEPasswordDialog: the modal dialog a session shows when the engine needs a table password
// and no OnPassword handler is set. The user adds and removes passwords of the session; the
// session asks the engine again exactly when the dialog closes with OK.
//
// Fixed layout (client area 273 x 132, centred on the screen, caption "Enter password"):
//   | Control          | Position | Size     | Settings                                     |
//   |------------------|----------|----------|----------------------------------------------|
//   | GroupBox1        | 8, 8     | 257 x 81 | "Password"                                   |
//   | Edit (group)     | 16, 18   | 225 x 21 | password character "*", focus at start       |
//   | AddButton        | 16, 46   | 65 x 25  | "&Add", disabled at start                    |
//   | RemoveButton     | 88, 46   | 65 x 25  | "&Remove", disabled at start                 |
//   | RemoveAllButton  | 160, 46  | 81 x 25  | "Re&move all"                                |
//   | OKButton         | 109, 98  | 75 x 25  | "&OK", default, disabled at start, closes OK |
//   | CancelButton     | 190, 98  | 75 x 25  | "Cancel", Escape, closes with Cancel         |
// Enabling (EditChange): Add and Remove while the text is not empty; OK while the text is not
// empty or a password has been added.
#pragma once

#include <QDialog>

class QGroupBox;
class QLineEdit;
class QPushButton;
class TVUZODESession;

class TVUZODEPasswordDialog : public QDialog {
 public:
  explicit TVUZODEPasswordDialog(TVUZODESession& session, QWidget* parent = nullptr);

  QGroupBox* GroupBox1;
  QLineEdit* Edit;
  QPushButton* AddButton;
  QPushButton* RemoveButton;
  QPushButton* RemoveAllButton;
  QPushButton* OKButton;
  QPushButton* CancelButton;

  bool PasswordAdded() const { return password_added_; }

 private:
  void EditChange();
  void AddButtonClick();
  void RemoveButtonClick();
  void RemoveAllButtonClick();
  void OKButtonClick();
  // Clears the text and gives it the focus.
  void ResetEdit();

  TVUZODESession& session_;
  bool password_added_ = false;
};
