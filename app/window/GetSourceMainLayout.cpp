// The main window's controls, placed in pixels at 96 dpi: the top area with picture, progress
// and buttons, the site editor below it, and the debug list at the bottom.
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFont>
#include <QGroupBox>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>

#include "app/window/GetSourceMain.h"
#include "app/window/LeftCaptionCheckBox.h"
#include "app/window/SpinEdit.h"

namespace {

constexpr int kClientWidth = 504;
constexpr int kFullClientHeight = 637;
constexpr int kTopAreaHeight = 193;
constexpr int kSiteEditorHeight = 192;
constexpr int kEditLeft = 64;
constexpr int kEditWidth = 169;
constexpr int kEditHeight = 21;
constexpr int kLabelLeft = 8;

// Makes a control of kind W on parent with the given place and size.
template <typename W, typename... Args>
W* Place(QWidget* parent, int x, int y, int width, int height, Args&&... args) {
    W* control = new W(std::forward<Args>(args)..., parent);
    control->setGeometry(x, y, width, height);
    return control;
}

// Gives control the name that screen readers say for it, and returns it.
template <typename W>
W* Named(W* control, const char* name) {
    control->setAccessibleName(QString::fromLatin1(name));
    return control;
}

// Makes a label with text left of a control whose top is at y.
QLabel* PlaceLabel(QWidget* parent, int y, const char* text) {
    QLabel* label = new QLabel(QString::fromLatin1(text), parent);
    label->move(kLabelLeft, y + 4);
    return label;
}

// Makes an edit at the editor's input column with a label left of it; name is what a screen
// reader says for it (the labels are short, and the site's and the proxy's repeat each other).
QLineEdit* PlaceEdit(QWidget* parent, int y, const char* label, const char* name,
                     bool password = false) {
    QLineEdit* edit = Named(Place<QLineEdit>(parent, kEditLeft, y, kEditWidth, kEditHeight), name);
    PlaceLabel(parent, y, label)->setBuddy(edit);
    if (password) {
        edit->setEchoMode(QLineEdit::Password);
        // "*" for each character, not the platform's bullet.
        edit->setStyleSheet(QStringLiteral("lineedit-password-character: 42"));
    }
    return edit;
}

// A raised panel like the window's other panels.
QFrame* PlacePanel(QWidget* parent, int x, int y, int width, int height) {
    QFrame* panel = Place<QFrame>(parent, x, y, width, height);
    panel->setFrameStyle(QFrame::Panel | QFrame::Raised);
    panel->setLineWidth(1);
    return panel;
}

}  // namespace

void TForm_GetSourceMain::BuildControls() {
    setWindowTitle(QStringLiteral("Download Vexmoor help"));
    // A tool window's frame: a caption with only the close box, no resizing.
    setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    // Qt lets no tool window end the program; this one is the program's main window.
    setAttribute(Qt::WA_QuitOnClose, true);
    setFont(QFont(QStringLiteral("MS Sans Serif"), 8));
    setFixedSize(kClientWidth, kFullClientHeight);
    BuildTopArea();
    Panel_Site = PlacePanel(this, 0, kTopAreaHeight, kClientWidth, kSiteEditorHeight);
    BuildSiteEditor();
    ListBox_Debug =
        Named(Place<QListWidget>(this, 0, kTopAreaHeight + kSiteEditorHeight, kClientWidth,
                                 kFullClientHeight - kTopAreaHeight - kSiteEditorHeight),
              "Debug list");
    // Each item shows as one line (text past a line feed inside it is elided). Measured once for
    // all, the list's layout after a new line no longer measures every line before it.
    ListBox_Debug->setUniformItemSizes(true);
}

void TForm_GetSourceMain::BuildTopArea() {
    PageControl1 = Place<QFrame>(this, 0, 0, kClientWidth, kTopAreaHeight);
    static_cast<QFrame*>(PageControl1)->setFrameStyle(QFrame::StyledPanel | QFrame::Raised);
    TabSheet1 = Place<QWidget>(PageControl1, 4, 4, kClientWidth - 8, kTopAreaHeight - 8);
    ProgressBar_Data = Named(Place<QProgressBar>(TabSheet1, 200, 32, 289, 17), "Download progress");
    ProgressBar_Data->setTextVisible(false);
    Label_Progress = Named(Place<QLabel>(TabSheet1, 208, 72, 280, 13), "Status");
    Button_Start = Place<QPushButton>(TabSheet1, 336, 152, 75, 25, QStringLiteral("Start"));
    // Enter presses Start (keyPressEvent), or the button that has the focus.
    Button_Start->setDefault(true);
    Button_Start->setAutoDefault(true);
    Button_Cancel = Place<QPushButton>(TabSheet1, 416, 152, 75, 25, QStringLiteral("Cancel"));
    Button_Cancel->setAutoDefault(true);
    Panel_Image = PlacePanel(this, 0, 2, 199, 188);
    Image1 = Named(Place<QLabel>(Panel_Image, 1, 1, 197, 186), "Vexmoor help");
    Image1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Q_INIT_RESOURCE(GetSource);  // the picture lives in a static library: keep it linked
    // Read as PNG by Qt's own reader: left to find the format, Qt first loads every image
    // plugin (and libjpeg) to ask each whether it reads the file.
    QImageReader picture(QStringLiteral(":/GetSource.png"), "PNG");
    picture.setAutoDetectImageFormat(false);
    Image1->setPixmap(QPixmap::fromImage(picture.read()));
    // Its caption, ">>>" or "<<<", says nothing when read out.
    Button_Advanced =
        Named(Place<QPushButton>(this, 206, 158, 41, 25, QStringLiteral(">>>")), "Site editor");
    Button_Advanced->setAutoDefault(true);
}

void TForm_GetSourceMain::BuildSiteEditor() {
    RadioGroup_Type =
        Named(Place<QGroupBox>(Panel_Site, kEditLeft, 8, kEditWidth, 33), "Site type");
    PlaceLabel(Panel_Site, 8, "Type:")->setBuddy(RadioGroup_Type);
    RadioGroup_TypeButtons = new QButtonGroup(RadioGroup_Type);
    const char* const typeNames[] = {"FTP", "HTTP", "Local"};
    for (int index = 0; index < 3; ++index) {
        QRadioButton* button = Place<QRadioButton>(RadioGroup_Type, 6 + index * 54, 9, 52, 17,
                                                   QString::fromLatin1(typeNames[index]));
        RadioGroup_TypeButtons->addButton(button, index);
    }
    Edit_Host = PlaceEdit(Panel_Site, 48, "Host:", "Host");
    Edit_User = PlaceEdit(Panel_Site, 72, "User:", "User");
    Edit_PW = PlaceEdit(Panel_Site, 96, "PW:", "Password", true);
    Edit_Dir = PlaceEdit(Panel_Site, 120, "Dir:", "Directory");
    BuildProxyGroup();
    Button_Save = Place<QPushButton>(Panel_Site, 416, 160, 75, 25, QStringLiteral("Save"));
    Button_Save->setAutoDefault(true);
}

void TForm_GetSourceMain::BuildProxyGroup() {
    GroupBox_Proxy = Place<QGroupBox>(Panel_Site, 248, 8, 241, 145, QStringLiteral("Proxy"));
    Edit_ProxyServer = PlaceEdit(GroupBox_Proxy, 24, "Server:", "Proxy server");
    SpinEdit_ProxyPort = Named(
        Place<TSpinEdit>(GroupBox_Proxy, kEditLeft, 48, kEditWidth, kEditHeight), "Proxy port");
    PlaceLabel(GroupBox_Proxy, 48, "Port:")->setBuddy(SpinEdit_ProxyPort);
    Edit_ProxyUser = PlaceEdit(GroupBox_Proxy, 72, "User:", "Proxy user");
    Edit_ProxyPW = PlaceEdit(GroupBox_Proxy, 96, "PW:", "Proxy password", true);
    ComboBox_ProxyFTPType = Named(
        Place<QComboBox>(GroupBox_Proxy, kEditLeft, 120, kEditWidth, kEditHeight), "Proxy type");
    Label_ProxyFTPType = PlaceLabel(GroupBox_Proxy, 120, "Type:");
    Label_ProxyFTPType->setBuddy(ComboBox_ProxyFTPType);
    for (const char* kind : {"None", "UserSite", "Site", "Open", "UserPass", "Transparent"})
        ComboBox_ProxyFTPType->addItem(QString::fromLatin1(kind));
    ComboBox_ProxyFTPType->setCurrentIndex(0);
    // Over the label and the list, which it replaces for HTTP.
    CheckBox_ProxyHTTPBasic = Place<TLeftCaptionCheckBox>(GroupBox_Proxy, kLabelLeft, 120, 225, 17,
                                                          QStringLiteral("Basic Authentication"));
    CheckBox_ProxyHTTPBasic->hide();
}
