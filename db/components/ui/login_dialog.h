// TVUZODELoginDialog: the login a remote session's server asks for, when the session has no
// OnRemoteLogin handler. It shows the server's name and the user and password given, both of
// which the user may change; the answer is whether it closed with OK.
//
// Fixed layout (client area 281 x 150, centred on the screen, caption "Database Login"):
//   | Control          | Position | Size     | Settings                                     |
//   |------------------|----------|----------|----------------------------------------------|
//   | GroupBox1        | 8, 8     | 265 x 105 | no caption                                  |
//   | DatabaseLabel    | 12, 14   | 241 x 17 | "Database: " and the name (group)            |
//   | UserNameLabel    | 12, 42   | 80 x 17  | "&User Name:" (group)                        |
//   | UserNameEdit     | 96, 40   | 157 x 21 | the user given (group)                       |
//   | PasswordLabel    | 12, 72   | 80 x 17  | "&Password:" (group)                         |
//   | PasswordEdit     | 96, 70   | 157 x 21 | password character "*" (group)              |
//   | OKButton         | 117, 119 | 75 x 25  | "&OK", default, closes with OK               |
//   | CancelButton     | 198, 119 | 75 x 25  | "Cancel", Escape, closes with Cancel         |
// The password edit has the focus when a user is given, else the user edit.
#pragma once

#include <QDialog>
#include <string>

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

class TVUZODELoginDialog : public QDialog {
 public:
  TVUZODELoginDialog(const std::string& name, const std::string& user, const std::string& password,
                     QWidget* parent = nullptr);

  std::string UserName() const;
  std::string Password() const;

  QGroupBox* GroupBox1;
  QLabel* DatabaseLabel;
  QLineEdit* UserNameEdit;
  QLineEdit* PasswordEdit;
  QPushButton* OKButton;
  QPushButton* CancelButton;
};
