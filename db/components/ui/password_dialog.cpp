// TVUZODEPasswordDialog: the controls, their enabling and the buttons' actions (the layout is in
// the header).
#include "db/components/ui/password_dialog.h"

#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>

#include "db/components/session.h"
#include "db/components/ui/dialog_placement.h"

namespace {

// Auto-default is off so that only OK, which is set as default, answers Enter.
QPushButton* MakeButton(QWidget* parent, const char* name, const QString& caption, QRect where) {
  auto* button = new QPushButton(caption, parent);
  button->setObjectName(QString::fromLatin1(name));
  button->setGeometry(where);
  button->setAutoDefault(false);
  return button;
}

}  // namespace

// session_ is held by reference, so the session must outlive the dialog. Add, Remove and OK start
// disabled until EditChange sees text.
TVUZODEPasswordDialog::TVUZODEPasswordDialog(TVUZODESession& session, QWidget* parent)
    : QDialog(parent), session_(session) {
  setWindowTitle(QStringLiteral("Enter password"));
  PlaceFixedDialog(*this, QSize(273, 132));

  GroupBox1 = new QGroupBox(QStringLiteral("Password"), this);
  GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
  GroupBox1->setGeometry(8, 8, 257, 81);
  Edit = new QLineEdit(GroupBox1);
  Edit->setObjectName(QStringLiteral("Edit"));
  Edit->setGeometry(16, 18, 225, 21);
  Edit->setEchoMode(QLineEdit::Password);
  Edit->setStyleSheet(QStringLiteral("lineedit-password-character: 42"));
  AddButton = MakeButton(GroupBox1, "AddButton", QStringLiteral("&Add"), {16, 46, 65, 25});
  RemoveButton = MakeButton(GroupBox1, "RemoveButton", QStringLiteral("&Remove"), {88, 46, 65, 25});
  RemoveAllButton =
      MakeButton(GroupBox1, "RemoveAllButton", QStringLiteral("Re&move all"), {160, 46, 81, 25});
  OKButton = MakeButton(this, "OKButton", QStringLiteral("&OK"), {109, 98, 75, 25});
  OKButton->setDefault(true);
  CancelButton = MakeButton(this, "CancelButton", QStringLiteral("Cancel"), {190, 98, 75, 25});
  AddButton->setEnabled(false);
  RemoveButton->setEnabled(false);
  OKButton->setEnabled(false);
  Edit->setFocus();

  // Every text change runs EditChange, including the clear done by ResetEdit.
  connect(Edit, &QLineEdit::textChanged, this, [this] { EditChange(); });
  connect(AddButton, &QPushButton::clicked, this, [this] { AddButtonClick(); });
  connect(RemoveButton, &QPushButton::clicked, this, [this] { RemoveButtonClick(); });
  connect(RemoveAllButton, &QPushButton::clicked, this, [this] { RemoveAllButtonClick(); });
  connect(OKButton, &QPushButton::clicked, this, [this] { OKButtonClick(); });
  // QDialog closes with Cancel on Escape (the cancel button) by itself.
  connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
}

// Once a password has been added, OK stays enabled with an empty edit, so the user can close with
// OK after adding.
void TVUZODEPasswordDialog::EditChange() {
  const bool text = !Edit->text().isEmpty();
  AddButton->setEnabled(text);
  RemoveButton->setEnabled(text);
  OKButton->setEnabled(text || password_added_);
}

void TVUZODEPasswordDialog::ResetEdit() {
  Edit->clear();
  Edit->setFocus();
}

// Marks that a password was added before EditChange runs, so OK stays enabled after the edit is
// cleared.
void TVUZODEPasswordDialog::AddButtonClick() {
  session_.AddPassword(Edit->text().toStdString());
  password_added_ = true;
  ResetEdit();
  EditChange();
}

// password_added_ is not reset, so OK stays enabled if something was added earlier.
void TVUZODEPasswordDialog::RemoveButtonClick() {
  session_.RemovePassword(Edit->text().toStdString());
  ResetEdit();
}

// The typed text is kept and only the focus returns to the edit.
void TVUZODEPasswordDialog::RemoveAllButtonClick() {
  session_.RemoveAllPasswords();
  Edit->setFocus();
}

void TVUZODEPasswordDialog::OKButtonClick() {
  // An empty text (after passwords were added) adds nothing: no table has an empty password.
  if (!Edit->text().isEmpty()) session_.AddPassword(Edit->text().toStdString());
  accept();
}
