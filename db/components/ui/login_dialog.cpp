// TVUZODELoginDialog: the controls (the layout is in the header).
#include "db/components/ui/login_dialog.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "db/components/ui/dialog_placement.h"

namespace {

// The parent owns the label and deletes it with itself, and the geometry is relative to that
// parent.
QLabel* MakeLabel(QWidget* parent, const char* name, const QString& text, QRect where) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(QString::fromLatin1(name));
  label->setGeometry(where);
  return label;
}

// The std::string is read as UTF-8 into the edit's text; the parent owns the edit.
QLineEdit* MakeEdit(QWidget* parent, const char* name, const std::string& text, QRect where) {
  auto* edit = new QLineEdit(QString::fromStdString(text), parent);
  edit->setObjectName(QString::fromLatin1(name));
  edit->setGeometry(where);
  return edit;
}

}  // namespace

// Labels and edits are children of GroupBox1, so their positions count from the group box. Setting
// the buddies lets the & shortcuts move focus to the edits. Cancel is not auto-default, so Enter
// always reaches OK.
TVUZODELoginDialog::TVUZODELoginDialog(const std::string& name, const std::string& user,
                                       const std::string& password, QWidget* parent)
    : QDialog(parent) {
  setWindowTitle(QStringLiteral("Database Login"));
  PlaceFixedDialog(*this, QSize(281, 150));
  GroupBox1 = new QGroupBox(this);
  GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
  GroupBox1->setGeometry(8, 8, 265, 105);
  DatabaseLabel =
      MakeLabel(GroupBox1, "DatabaseLabel",
                QStringLiteral("Database: ") + QString::fromStdString(name), {12, 14, 241, 17});
  QLabel* userLabel =
      MakeLabel(GroupBox1, "UserNameLabel", QStringLiteral("&User Name:"), {12, 42, 80, 17});
  UserNameEdit = MakeEdit(GroupBox1, "UserNameEdit", user, {96, 40, 157, 21});
  userLabel->setBuddy(UserNameEdit);
  QLabel* passwordLabel =
      MakeLabel(GroupBox1, "PasswordLabel", QStringLiteral("&Password:"), {12, 72, 80, 17});
  PasswordEdit = MakeEdit(GroupBox1, "PasswordEdit", password, {96, 70, 157, 21});
  PasswordEdit->setEchoMode(QLineEdit::Password);
  PasswordEdit->setStyleSheet(QStringLiteral("lineedit-password-character: 42"));
  passwordLabel->setBuddy(PasswordEdit);
  OKButton = new QPushButton(QStringLiteral("&OK"), this);
  OKButton->setObjectName(QStringLiteral("OKButton"));
  OKButton->setGeometry(117, 119, 75, 25);
  OKButton->setDefault(true);
  CancelButton = new QPushButton(QStringLiteral("Cancel"), this);
  CancelButton->setObjectName(QStringLiteral("CancelButton"));
  CancelButton->setGeometry(198, 119, 75, 25);
  CancelButton->setAutoDefault(false);
  (user.empty() ? UserNameEdit : PasswordEdit)->setFocus();
  // OK closes with Accepted; only then do the answers get read back.
  connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);
  connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
}

// Converts the edit's text to a UTF-8 std::string. It is meant to be read after exec returns,
// while the dialog still exists.
std::string TVUZODELoginDialog::UserName() const {
  return UserNameEdit->text().toStdString();
}

std::string TVUZODELoginDialog::Password() const {
  return PasswordEdit->text().toStdString();
}
