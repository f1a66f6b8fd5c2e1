// The site editor of advanced mode: expanding the window, showing the selected site, writing
// every change straight back into it, and saving all sites.
#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <algorithm>

#include "app/config/OurUtils.h"
#include "app/config/PrivateFile.h"
#include "app/window/EnableChildren.h"
#include "app/window/GetSourceMain.h"
#include "app/window/SpinEdit.h"
#include "platform/Dialogs.h"

namespace {

// text as the record's 8-bit bytes.
std::string BytesOf(const QString& text) {
    // UTF-8 can take more bytes than the text has characters: "ü" becomes two bytes.
    return text.toUtf8().toStdString();
}

// The record's 8-bit bytes as text to show.
QString TextOf(const std::string& bytes) {
    // Bytes that are not valid UTF-8 turn into replacement characters, so text read back from an
    // edit need not give the record's bytes again. WriteBackEdit therefore stores only text the
    // user has changed.
    return QString::fromUtf8(bytes);
}

}  // namespace

void TForm_GetSourceMain::ConnectHandlers() {
    connect(Button_Start, &QPushButton::clicked, this, &TForm_GetSourceMain::Button_StartClick);
    connect(Button_Cancel, &QPushButton::clicked, this, &QWidget::close);
    connect(Button_Advanced, &QPushButton::clicked, this,
            &TForm_GetSourceMain::Button_AdvancedClick);
    connect(Button_Save, &QPushButton::clicked, this, &TForm_GetSourceMain::Button_SaveClick);
    // Switching from one radio button to another toggles both, the old one off and the new one on.
    // Only the one going on is handled, so a change of type runs RadioGroup_TypeClick once.
    connect(RadioGroup_TypeButtons, &QButtonGroup::idToggled, this, [this](int, bool checked) {
        if (checked) RadioGroup_TypeClick();
    });
    ConnectEditHandler(Edit_Host, &TForm_GetSourceMain::Edit_HostChange);
    ConnectEditHandler(Edit_User, &TForm_GetSourceMain::Edit_UserChange);
    ConnectEditHandler(Edit_PW, &TForm_GetSourceMain::Edit_PWChange);
    ConnectEditHandler(Edit_Dir, &TForm_GetSourceMain::Edit_DirChange);
    ConnectEditHandler(Edit_ProxyServer, &TForm_GetSourceMain::Edit_ProxyServerChange);
    ConnectEditHandler(Edit_ProxyUser, &TForm_GetSourceMain::Edit_ProxyUserChange);
    ConnectEditHandler(Edit_ProxyPW, &TForm_GetSourceMain::Edit_ProxyPWChange);
    connect(SpinEdit_ProxyPort, &QSpinBox::textChanged, this,
            &TForm_GetSourceMain::SpinEdit_ProxyPortChange);
    // activated comes only from a choice of the user. The setCurrentIndex in SelectSite does not
    // raise it, unlike the textChanged and toggled signals used for the other controls.
    connect(ComboBox_ProxyFTPType, &QComboBox::activated, this,
            &TForm_GetSourceMain::ComboBox_ProxyFTPTypeChange);
    connect(CheckBox_ProxyHTTPBasic, &QCheckBox::toggled, this,
            &TForm_GetSourceMain::CheckBox_ProxyHTTPBasicClick);
}

void TForm_GetSourceMain::ConnectEditHandler(QLineEdit* edit,
                                             void (TForm_GetSourceMain::*handler)()) {
    // The handlers take no argument: the new text that textChanged carries is dropped, and each
    // handler reads its edit itself.
    connect(edit, &QLineEdit::textChanged, this, handler);
}

void TForm_GetSourceMain::SetExpanded(bool value) {
    Expanded = value;
    Button_Advanced->setText(value ? QStringLiteral("<<<") : QStringLiteral(">>>"));
    // The width stays as it is. Folded, the window is just as high as PageControl1, which leaves
    // what lies below it outside the window.
    setFixedSize(width(), value ? FullClientHeight : PageControl1->height());
    if (value) KeepBottomOnScreen();
}

void TForm_GetSourceMain::KeepBottomOnScreen() {
    const QScreen* current = screen();
    if (!current) return;
    const QRect available = current->availableGeometry();
    // Measured with the window's frame. With the area's bottom at 1039 and the frame's at 1100 the
    // overhang is 61, and a window at y 300 moves up to 239. Zero or less means that it fits and
    // stays where it is.
    const int overhang = frameGeometry().bottom() - available.bottom();
    // A window taller than the area keeps its caption in view: its top is the area's top.
    if (overhang > 0) move(x(), std::max(available.top(), y() - overhang));
}

void TForm_GetSourceMain::Button_AdvancedClick() {
    SetExpanded(!Expanded);
}

// Makes the site at index the current one and loads its fields into the controls. A negative index
// means no selection: the current site becomes null and the controls keep what they show.
void TForm_GetSourceMain::SelectSite(int index) {
    if (index < 0) {
        Setup.Site = nullptr;
        return;
    }
    Setup.Site = Setup.Sites.at(index).second.get();
    // setChecked, setText and setValue raise the same signals as the user's input, so the change
    // handlers run during the loading below. Filling marks that time. Setup.Site is set before it,
    // as the handlers work on the current site.
    Filling = true;
    // Clears Filling on leaving the function, also by an exception. A flag left set would make
    // later input look like loading.
    struct TFillingEnd {
        bool& Filling;
        ~TFillingEnd() { Filling = false; }
    } fillingEnd{Filling};
    // A site type without a button leaves the former button checked, and the site's own value is
    // not touched here.
    if (QAbstractButton* typeButton = RadioGroup_TypeButtons->button(Setup.Site->SiteType))
        typeButton->setChecked(true);
    // setText also resets the edit's modified flag, which WriteBackEdit looks at.
    Edit_Host->setText(TextOf(Setup.Site->Host));
    Edit_User->setText(TextOf(Setup.Site->User));
    Edit_PW->setText(TextOf(Setup.Site->Password));
    Edit_Dir->setText(TextOf(Setup.Site->Directory));
    Edit_ProxyServer->setText(TextOf(Setup.Site->ProxyServer));
    SpinEdit_ProxyPort->setValue(Setup.Site->ProxyPort);
    Edit_ProxyUser->setText(TextOf(Setup.Site->ProxyUser));
    Edit_ProxyPW->setText(TextOf(Setup.Site->ProxyPassword));
    const int kinds = ComboBox_ProxyFTPType->count();
    // A kind beyond the list shows as no choice: with 5 entries, 4 selects the last and 7 gives
    // -1. The record keeps its 7 until the user picks an entry.
    ComboBox_ProxyFTPType->setCurrentIndex(
        Setup.Site->ProxyFtpType < kinds ? Setup.Site->ProxyFtpType : -1);
    CheckBox_ProxyHTTPBasic->setChecked(Setup.Site->ProxyHttpBasic != 0);
}

int TForm_GetSourceMain::TypeIndex() const {
    return RadioGroup_TypeButtons->checkedId();
}

// Also runs while a site is loaded, when its type differs from the one shown, so that the proxy
// controls follow the site as they follow a click.
void TForm_GetSourceMain::RadioGroup_TypeClick() {
    const int index = TypeIndex();
    if (MayWriteBack()) Setup.Site->SiteType = static_cast<uint8_t>(index);
    // FTP and HTTP share the place for one proxy setting: the FTP proxy kind or the HTTP basic
    // switch, never both. The group is enabled again here because a local site may have disabled
    // it before.
    if (index == stFTP || index == stHTTP) {
        Label_ProxyFTPType->setVisible(index == stFTP);
        ComboBox_ProxyFTPType->setVisible(index == stFTP);
        CheckBox_ProxyHTTPBasic->setVisible(index == stHTTP);
        EnableChildren(GroupBox_Proxy, true);
    } else if (index == stLOCAL) {
        EnableChildren(GroupBox_Proxy, false);
    }
}

// Stores the edit's text in the given field of the current site. isModified is true only after the
// user's own editing, so text set by the program never replaces the record's bytes.
void TForm_GetSourceMain::WriteBackEdit(QLineEdit* edit, std::string TOurSite::*field) {
    if (MayWriteBack() && edit->isModified()) Setup.Site->*field = BytesOf(edit->text());
}

void TForm_GetSourceMain::Edit_HostChange() {
    WriteBackEdit(Edit_Host, &TOurSite::Host);
}
void TForm_GetSourceMain::Edit_UserChange() {
    WriteBackEdit(Edit_User, &TOurSite::User);
}
void TForm_GetSourceMain::Edit_PWChange() {
    WriteBackEdit(Edit_PW, &TOurSite::Password);
}
void TForm_GetSourceMain::Edit_DirChange() {
    WriteBackEdit(Edit_Dir, &TOurSite::Directory);
}

void TForm_GetSourceMain::Edit_ProxyServerChange() {
    WriteBackEdit(Edit_ProxyServer, &TOurSite::ProxyServer);
}

void TForm_GetSourceMain::Edit_ProxyUserChange() {
    WriteBackEdit(Edit_ProxyUser, &TOurSite::ProxyUser);
}

void TForm_GetSourceMain::Edit_ProxyPWChange() {
    WriteBackEdit(Edit_ProxyPW, &TOurSite::ProxyPassword);
}

void TForm_GetSourceMain::SpinEdit_ProxyPortChange() {
    // Reads the text and not the spin box's value. Text that is no number gives port 0.
    if (MayWriteBack()) Setup.Site->ProxyPort = StrToIntDef(BytesOf(SpinEdit_ProxyPort->text()), 0);
}

void TForm_GetSourceMain::ComboBox_ProxyFTPTypeChange() {
    if (MayWriteBack())
        Setup.Site->ProxyFtpType = static_cast<uint8_t>(ComboBox_ProxyFTPType->currentIndex());
}

void TForm_GetSourceMain::CheckBox_ProxyHTTPBasicClick() {
    if (MayWriteBack()) Setup.Site->ProxyHttpBasic = CheckBox_ProxyHTTPBasic->isChecked();
}

void TForm_GetSourceMain::Button_SaveClick() {
    // Closing the question by its close box answers mrCancel too, so nothing is written without a
    // press of OK.
    if (MessageDlg("Write all current site settings back to disk - are you sure?",
                   TMsgDlgType::mtConfirmation,
                   {TMsgDlgBtn::mbOK, TMsgDlgBtn::mbCancel}) == mrCancel)
        return;
    // The file holds passwords in clear text: owner-only, and never left half written.
    WritePrivateFile(Setup.SiteListPath, SiteListText(Setup.Sites));
}
