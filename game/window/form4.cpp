// The main window's layout, menu, status bar, clock and its TGameView side.
#include "game/window/form4.h"

#include <QApplication>
#include <QComboBox>
#include <QDateTime>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenuBar>
#include <QMessageBox>
#include <QScreen>
#include <QStatusBar>
#include <QTimer>

#include "controls/cute_button.h"
#include "game/window/board_controls.h"
#include "platform/ui/help_viewer.h"
#include "platform/ui/sound_player.h"

// The window's resources live in this static library; the linker keeps them only when they
// are registered by name.
static void InitWindowResources() {
  // Registers the window's resource file, so that the ":/pebrio/..." paths below resolve; the
  // constructor calls this before it loads any of them.
  Q_INIT_RESOURCE(form4);
}

namespace pebrio {

namespace {

const QColor kFormColour(240, 240, 255);
const QColor kFrameColour(237, 206, 154);
const QColor kSurfaceColour(241, 218, 177);
const QColor kStatusColour(225, 225, 255);
const QColor kNavy(0, 0, 128);
const QString kGothic = QStringLiteral("ＭＳ Ｐゴシック");
const QString kRounded = QStringLiteral("HG丸ｺﾞｼｯｸM-PRO");

// The client area below the menu bar: the outer size of 718 x 560 less the frame, the caption
// and the menu bar.
constexpr int kClientWidth = 710;
constexpr int kClientHeight = 487;
// The menu and status bar heights are added to the client height in the constructor's
// setFixedSize: 20 + 487 + 22 gives a window 529 pixels high.
constexpr int kMenuHeight = 20;
constexpr int kStatusHeight = 22;

// Indexed by cue number 1 to 9. Slot 0 stays null and is never read, because PlayCue rejects any
// cue below 1 before it indexes this table.
const char* const kCueFiles[10] = {nullptr,      "pipo.wav",       "poon.wav", "bubuu.wav",
                                   "pinpon.wav", "charararan.wav", "bun.wav",  "chararan.wav",
                                   "po.wav",     "popo.wav"};

// Sizes are set in pixels, not points, to match the pixel geometry that every control below is
// placed with.
QFont PixelFont(const QString& family, int pixels, bool bold) {
  QFont f(family);
  f.setPixelSize(pixels);
  f.setBold(bold);
  return f;
}

// The base name serves twice: it builds the icon path in ShowPicture and is handed to the image
// with the pixmap. None maps to an empty name, but ShowPicture returns before asking for it.
QString PictureFile(TPicture picture) {
  switch (picture) {
    case TPicture::Black:
      return QStringLiteral("stB");
    case TPicture::White:
      return QStringLiteral("stW");
    case TPicture::BlackLastMove:
      return QStringLiteral("stBG");
    case TPicture::WhiteLastMove:
      return QStringLiteral("stWG");
    case TPicture::BlackCaptured:
      return QStringLiteral("stBR");
    case TPicture::WhiteCaptured:
      return QStringLiteral("stWR");
    case TPicture::None:
      break;
  }
  return {};
}

// adjustSize fits the label to the text it is given here, so a label created empty stays tiny
// until it is given a fixed width.
QLabel* MakeLabel(QWidget* parent, const QString& name, int left, int top, const QString& text,
                  const QFont& font) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(name);
  label->setFont(font);
  QPalette pal = label->palette();
  pal.setColor(QPalette::WindowText, kNavy);
  label->setPalette(pal);
  label->move(left, top);
  label->adjustSize();
  return label;
}

}  // namespace

// game_ is built with this window as its TGameView; hooks_ is declared before it, so the hooks are
// set first. Every control is built before FormCreate runs last, so the game's own start-up finds
// them all in place.
TForm4::TForm4(TForm4Hooks hooks, QWidget* parent)
    : QMainWindow(parent), hooks_(std::move(hooks)), game_(*this) {
  InitWindowResources();
  setObjectName(QStringLiteral("Form4"));
  setWindowTitle(QStringLiteral("ペブリオ"));
  setWindowIcon(QIcon(QStringLiteral(":/pebrio/pebrio.png")));
  setFont(PixelFont(kGothic, 12, false));
  QPalette pal = palette();
  pal.setColor(QPalette::Window, kFormColour);
  setPalette(pal);
  // The sound player exists only when no cue hook is given; PlayCue uses sound_ only on that same
  // condition.
  if (!hooks_.cue) sound_ = std::make_unique<ui::TSoundPlayer>();
  imageList1_[0].load(QStringLiteral(":/pebrio/drag/black.png"));
  imageList1_[1].load(QStringLiteral(":/pebrio/drag/white.png"));

  BuildLayout();
  BuildMenu();
  BuildStatusBar();
  setFixedSize(kClientWidth, kMenuHeight + kClientHeight + kStatusHeight);
  // Subtracting the window's own centre from the screen's centre gives the top-left that centres
  // it. With no primary screen, the default position is kept.
  if (const QScreen* screen = QGuiApplication::primaryScreen())
    move(screen->availableGeometry().center() - rect().center());

  timer1_ = new QTimer(this);
  timer1_->setObjectName(QStringLiteral("Timer1"));
  timer1_->setInterval(1000);
  connect(timer1_, &QTimer::timeout, this, [this] { Timer1Timer(); });
  timer1_->start();

  FormCreate();
}

TForm4::~TForm4() = default;

void TForm4::BuildLayout() {
  client_ = new QWidget(this);
  client_->setObjectName(QStringLiteral("Client"));
  client_->setFixedSize(kClientWidth, kClientHeight);
  client_->setAutoFillBackground(true);
  setCentralWidget(client_);

  // The board panel is 374 pixels square. The grid lines inside it fall at 47 + 39 * i for i from
  // 0 to 7 (47, 86, ..., 320), so neighbouring lines are 39 pixels apart.
  panel1_ = new TPanel(client_, QStringLiteral("Panel1"), kFrameColour, TPanel::TBorder::Single);
  panel1_->setGeometry(40, 51, 374, 374);
  auto* shape1 = new TShape(panel1_, QStringLiteral("Shape1"), kSurfaceColour);
  shape1->setGeometry(kShapeLeft, kShapeTop, 351, 351);
  for (int i = 0; i < 8; ++i) {
    auto* h = new TShape(panel1_, QStringLiteral("Shape%1").arg(2 + i), Qt::black);
    h->setGeometry(8, 47 + 39 * i, 351, 1);
    auto* v = new TShape(panel1_, QStringLiteral("Shape%1").arg(10 + i), Qt::black);
    v->setGeometry(47 + 39 * i, 8, 1, 351);
  }
  // Each stone picture gets the window as its event filter, so that presses and drags on it reach
  // eventFilter. stoneImage_ is indexed 1 to kStones, and slot 0 stays null.
  for (int n = 1; n <= kStones; ++n) {
    auto* image = new TImage(panel1_, QStringLiteral("Image%1").arg(n), n);
    const TPixel home = HomePixelOf(n);
    image->setGeometry(home.left, home.top, kStoneSize, kStoneSize);
    image->installEventFilter(this);
    stoneImage_[n] = image;
  }
  // Tray boxes run five to a row. For example, box 7 is column 1, row 1, which puts the black box
  // at (487, 295). The boxes are 41 x 40 on a 39-pixel pitch, so the borders of neighbouring boxes
  // overlap.
  for (int i = 1; i <= kTrayBoxes; ++i) {
    const int column = (i - 1) % 5;
    const int row = (i - 1) / 5;
    blackTray_[i] = new TPanel(client_, QStringLiteral("Panel%1").arg(i + 1), kFrameColour,
                               TPanel::TBorder::Raised);
    blackTray_[i]->setGeometry(448 + 39 * column, 256 + 39 * row, 41, 40);
    whiteTray_[i] = new TPanel(client_, QStringLiteral("Panel%1").arg(i + 11), kFrameColour,
                               TPanel::TBorder::Raised);
    whiteTray_[i]->setGeometry(448 + 39 * column, 344 + 39 * row, 41, 40);
  }

  const QFont labelFont = PixelFont(kGothic, 15, false);
  MakeLabel(client_, QStringLiteral("Label8"), 448, 54, QStringLiteral("先番"), labelFont);
  MakeLabel(client_, QStringLiteral("Label5"), 448, 110, QStringLiteral("目標の石数"), labelFont);
  MakeLabel(client_, QStringLiteral("Label6"), 448, 166, QStringLiteral("最大石数差"), labelFont);
  MakeLabel(client_, QStringLiteral("Label7"), 496, 238, QStringLiteral("取り石置き場"), labelFont);
  // The turn line starts empty, so the fixed width of 400 keeps room for the text SetTurnLine
  // gives it later.
  label4_ = MakeLabel(client_, QStringLiteral("Label4"), 138, 446, QString(),
                      PixelFont(kRounded, 15, true));
  label4_->setFixedWidth(400);

  comboBox3_ = MakeComboBox(QStringLiteral("ComboBox3"), 448, 70,
                            {QStringLiteral(" 黒先"), QStringLiteral(" 白先")});
  comboBox1_ =
      MakeComboBox(QStringLiteral("ComboBox1"), 448, 126,
                   {QStringLiteral(" ５個"), QStringLiteral(" ６個"), QStringLiteral(" ７個"),
                    QStringLiteral(" ８個"), QStringLiteral(" ９個 "), QStringLiteral(" １０個")});
  comboBox2_ =
      MakeComboBox(QStringLiteral("ComboBox2"), 448, 182,
                   {QStringLiteral(" ５個"), QStringLiteral(" ６個 "), QStringLiteral(" ７個"),
                    QStringLiteral(" ８個"), QStringLiteral(" ９個")});
  // currentTextChanged fires on typed text as well as on a choice from the list. Each change is
  // turned into an item index by SelectedIndex.
  connect(comboBox3_, &QComboBox::currentTextChanged, this, [this] { ComboBox3Change(); });
  connect(comboBox1_, &QComboBox::currentTextChanged, this, [this] { ComboBox1Change(); });
  connect(comboBox2_, &QComboBox::currentTextChanged, this, [this] { ComboBox2Change(); });

  cuteButton1_ = MakeButton(QStringLiteral("CuteButton1"), 568, 64, QStringLiteral("スタート"),
                            QColor(181, 253, 197));
  cuteButton2_ = MakeButton(QStringLiteral("CuteButton2"), 568, 120, QStringLiteral("石取り"),
                            QColor(252, 188, 150));
  cuteButton4_ = MakeButton(QStringLiteral("CuteButton4"), 568, 176, QStringLiteral("キャンセル"),
                            QColor(198, 227, 251));
  cuteButton1_->SetOnClick([this] { CuteButton1Click(); });
  cuteButton2_->SetOnClick([this] { CuteButton2Click(); });
  cuteButton4_->SetOnClick([this] { CuteButton4Click(); });

  // The overlay is a child of the window, not of the client area, so it can be shown over every
  // control. It lets mouse events pass through, so the release hit-test finds the control beneath
  // it.
  dragOverlay_ = new QLabel(this);
  dragOverlay_->setObjectName(QStringLiteral("DragImage"));
  dragOverlay_->setAttribute(Qt::WA_TransparentForMouseEvents);
  dragOverlay_->setAttribute(Qt::WA_TranslucentBackground);
  dragOverlay_->resize(kStoneSize, kStoneSize);
  dragOverlay_->hide();
}

// The box is made a child of client_, so this may run only after BuildLayout has created client_.
// NoInsert keeps typed text from ever adding an item.
QComboBox* TForm4::MakeComboBox(const QString& name, int left, int top, const QStringList& items) {
  auto* box = new QComboBox(client_);
  box->setObjectName(name);
  box->setEditable(true);
  box->setInsertPolicy(QComboBox::NoInsert);
  box->addItems(items);
  box->setFont(PixelFont(kGothic, 13, true));
  QPalette pal = box->palette();
  pal.setColor(QPalette::Text, kNavy);
  pal.setColor(QPalette::ButtonText, kNavy);
  box->setPalette(pal);
  box->setGeometry(left, top, 80, 22);
  return box;
}

// Only the width is forced to 80; the button keeps its own default height.
TCuteButton* TForm4::MakeButton(const QString& name, int left, int top, const QString& caption,
                                QColor color) {
  auto* button = new TCuteButton(client_);
  button->setObjectName(name);
  button->move(left, top);
  button->resize(80, button->height());
  button->SetCaption(caption);
  button->SetColor(color);
  button->setFont(PixelFont(kRounded, 13, true));
  button->SetFontColor(kNavy);
  button->SetFlat(false);
  button->SetShowFocusRect(false);
  button->SetUseDisabledColor(false);
  return button;
}

void TForm4::BuildMenu() {
  QMenuBar* bar = menuBar();
  bar->setObjectName(QStringLiteral("MainMenu1"));
  bar->setFixedHeight(kMenuHeight);
  // The computer menu is added first, so it stands left of ヘルプ. 終了 is an action on the bar itself,
  // not inside a menu.
  BuildComputerMenu();
  QMenu* help = bar->addMenu(QStringLiteral("ヘルプ"));
  QAction* n1 = help->addAction(QStringLiteral("遊び方"));
  n1->setObjectName(QStringLiteral("N1"));
  connect(n1, &QAction::triggered, this, [this] { N1Click(); });
  QAction* about = help->addAction(QStringLiteral("バージョン情報"));
  about->setObjectName(QStringLiteral("About1"));
  connect(about, &QAction::triggered, this, [this] { About1Click(); });
  QAction* exit = bar->addAction(QStringLiteral("終了"));
  exit->setObjectName(QStringLiteral("Exit1"));
  connect(exit, &QAction::triggered, this, [this] { Exit1Click(); });
}

void TForm4::BuildStatusBar() {
  QStatusBar* bar = statusBar();
  bar->setObjectName(QStringLiteral("StatusBar1"));
  bar->setSizeGripEnabled(false);
  bar->setFixedHeight(kStatusHeight);
  bar->setStyleSheet(
      QStringLiteral("QStatusBar { background: rgb(225,225,255); }"
                     "QStatusBar::item { border: 1px solid rgb(160,160,200); }"
                     "QLabel { color: navy; }"));
  const QFont font = PixelFont(kGothic, 12, true);
  status0_ = new QLabel(bar);
  status0_->setObjectName(QStringLiteral("StatusPanel0"));
  status0_->setFont(font);
  status0_->setFixedWidth(570);
  status1_ = new QLabel(bar);
  status1_->setObjectName(QStringLiteral("StatusPanel1"));
  status1_->setFont(font);
  status1_->setAlignment(Qt::AlignCenter);
  status1_->setMinimumWidth(100);
  // The fixed 570-pixel panel takes the game's status text. The stretch of 1 gives the clock panel
  // whatever width is left of the 710.
  bar->addWidget(status0_);
  bar->addWidget(status1_, 1);
}

void TForm4::FormCreate() {
  // Paths are built by plain concatenation in N1Click and ShowPicture, so the folder must end with
  // a slash. The hook's folder is used exactly as given.
  exeFolder_ = hooks_.exeFolder.isEmpty()
                   ? QCoreApplication::applicationDirPath() + QLatin1Char('/')
                   : hooks_.exeFolder;
  // The walk marks only children that already exist, so it must come after BuildLayout.
  EnableDragImages(this);
  // Showing the first items sets no value by itself: the handlers must not run here.
  for (auto [box, index] : {std::pair{comboBox3_, 0}, {comboBox1_, 5}, {comboBox2_, 4}}) {
    const QSignalBlocker block(box);
    box->setCurrentIndex(index);
  }
  game_.FormCreate();
}

// Recursive: every nested widget gets the property. A control created after this call is not
// marked.
void TForm4::EnableDragImages(QWidget* control) {
  control->setProperty("dragImages", true);
  for (QObject* child : control->children())
    if (auto* w = qobject_cast<QWidget*>(child)) EnableDragImages(w);
}

void TForm4::Timer1Timer() {
  // The C locale keeps the AM/PM marker in English whatever the system language. The format gives
  // month/day, two spaces, then a 12-hour time.
  status1_->setText(
      QLocale::c().toString(QDateTime::currentDateTime(), QStringLiteral("MM/dd  hh:mm AP")));
}

void TForm4::N1Click() {
  ui::ShowHelpContents(exeFolder_ + QStringLiteral("ペブリオ.hlp"), this);
  PlayCue(1);
}

void TForm4::About1Click() {
  PlayCue(1);
  ShowModal(
      QStringLiteral("ペブリオ\r\nVersion 1.0\r\n\r\n二人で遊ぶ、石をはさんで取るゲームです。"));
}

void TForm4::Exit1Click() {
  const QString question = QStringLiteral("「ペブリオ」を終了していいですか？");
  // With a hook, the question counts as answered Yes, so the application always quits. Without
  // one, only No keeps it running.
  if (hooks_.message) {
    hooks_.message(question);  // answered with the default button, Yes
  } else if (QMessageBox::question(this, QStringLiteral("確認"), question,
                                   QMessageBox::Yes | QMessageBox::No,
                                   QMessageBox::Yes) == QMessageBox::No) {
    return;
  }
  QApplication::quit();
}

// A box's value is its selected item; typed text that matches no item selects none (-1).
static int SelectedIndex(const QComboBox* box) {
  return box->findText(box->currentText(), Qt::MatchExactly);
}

void TForm4::ComboBox1Change() {
  game_.ComboBox1Change(SelectedIndex(comboBox1_));
}
void TForm4::ComboBox2Change() {
  game_.ComboBox2Change(SelectedIndex(comboBox2_));
}
void TForm4::ComboBox3Change() {
  game_.ComboBox3Change(SelectedIndex(comboBox3_));
}
void TForm4::CuteButton1Click() {
  game_.CuteButton1Click();
  // Starting may put the computer's colour first on turn, so it is asked whether to begin
  // thinking.
  StartComputerIfDue();
}
void TForm4::CuteButton2Click() {
  game_.CuteButton2Click();
  // After a take the turn may pass to the computer's colour.
  StartComputerIfDue();
}
void TForm4::CuteButton4Click() {
  // Stop joins the worker and advances its generation, so a move still queued from that thought is
  // dropped before the game cancels. Clearing computerTaking_ makes ComputerBusy false.
  computer_.Stop();
  computerTaking_ = false;
  game_.CuteButton4Click();
}

QWidget* TForm4::Control(const QString& name) const {
  if (name == QLatin1String("Panel1")) return panel1_;
  // Any other name is searched among all of client_'s descendants by object name, the trays and
  // the stone pictures on the board included.
  return client_->findChild<QWidget*>(name);
}

QComboBox* TForm4::ComboBox(int number) const {
  // Any number other than 1 or 2 gives ComboBox3.
  return number == 1 ? comboBox1_ : number == 2 ? comboBox2_ : comboBox3_;
}

TCuteButton* TForm4::Button(int number) const {
  // Any number other than 1 or 2 gives 石取り's neighbour, キャンセル.
  return number == 1 ? cuteButton1_ : number == 2 ? cuteButton2_ : cuteButton4_;
}

QString TForm4::TurnLine() const {
  return label4_->text();
}
QString TForm4::StatusText(int panel) const {
  // Any panel other than 0 gives the clock panel.
  return panel == 0 ? status0_->text() : status1_->text();
}

void TForm4::ShowModal(const QString& text) {
  // The hook receives the text with its "\r\n" intact; only the message box gets plain newlines.
  if (hooks_.message) {
    hooks_.message(text);
    return;
  }
  QString shown = text;
  shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  QMessageBox::information(this, QStringLiteral("ペブリオ"), shown);
}

void TForm4::PlayCue(int cue) {
  // Out-of-range cues are ignored before kCueFiles is indexed, so slot 0 and indices past 9 are
  // never read.
  if (cue < 1 || cue > 9) return;
  if (hooks_.cue) {
    hooks_.cue(cue);
    return;
  }
  sound_->PlayAsync(QStringLiteral("oto/") + QLatin1String(kCueFiles[cue]));
}

void TForm4::ShowMessage(const std::string& text) {
  ShowModal(QString::fromStdString(text));
}

void TForm4::ShowPicture(int stone, TPicture picture) {
  TImage* image = stoneImage_[stone];
  if (picture == TPicture::None) {
    image->ClearPicture();
    return;
  }
  const QString name = PictureFile(picture);
  // For example, BlackLastMove loads exeFolder_ + "aicon/stBG.ico". The file is read again on
  // every call.
  const QString path = exeFolder_ + QStringLiteral("aicon/") + name + QStringLiteral(".ico");
  QPixmap pixmap;
  // On failure the picture is left as it was.
  if (!pixmap.load(path)) {
    // The handler that asked goes on, so that the board and the pictures stay in step.
    ShowModal(QStringLiteral("画像ファイルを読み込めません: %1").arg(path));
    return;
  }
  image->ShowPicture(pixmap, name);
}

void TForm4::MoveStonePicture(int stone, int left, int top) {
  // The coordinates are in the space of the picture's current parent, the board or a tray box.
  stoneImage_[stone]->move(left, top);
}

void TForm4::SetStoneParent(int stone, TStoneParent parent) {
  QWidget* target = panel1_;
  // A box number out of range is moved to the nearest end: 0 gives box 1. Any kind other than the
  // two trays places the stone on the board.
  const int box = std::clamp(parent.box, 1, kTrayBoxes);
  if (parent.kind == TParentKind::BlackTray) target = blackTray_[box];
  if (parent.kind == TParentKind::WhiteTray) target = whiteTray_[box];
  TImage* image = stoneImage_[stone];
  // Returning here avoids a needless hide and show when the parent does not change.
  if (image->parentWidget() == target) return;
  const QPoint at = image->pos();
  image->setParent(target);
  // The old coordinates are kept but now count from the new parent's corner. show is needed
  // because setParent leaves the widget hidden.
  image->move(at);
  image->show();
}

void TForm4::SetTurnLine(const std::string& text) {
  label4_->setText(QString::fromStdString(text));
}
void TForm4::SetStatusText(const std::string& text) {
  status0_->setText(QString::fromStdString(text));
}
void TForm4::SetStartEnabled(bool enabled) {
  cuteButton1_->setEnabled(enabled);
}
void TForm4::SetTakeEnabled(bool enabled) {
  cuteButton2_->setEnabled(enabled);
}
void TForm4::SetSettingsEnabled(bool enabled) {
  // The three setting boxes are always enabled or disabled together.
  comboBox1_->setEnabled(enabled);
  comboBox2_->setEnabled(enabled);
  comboBox3_->setEnabled(enabled);
}

}  // namespace pebrio
